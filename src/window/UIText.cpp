#include "window/UIText.h"

std::uint8_t Language = 0;

const char* const UIText[2][UITextCount] = {
    {
        "Сохранить",
        "Открыть",
        "Скачать",
        "Закачать",
        "Свернуть",
        "Закрыть",
        "Выбрать порт",
        "Смена названия",
        "Введите новое название",
        "10 секунд",
        "2 секунды",
        "Ошибка",
        "Сохранить",
        "Открыть",
        "Ошибка при закрытии GBP Mode",
        "Ошибка инициализации GBP mode",
        "Ошибка при записи секции:",
        "Ошибка при определении размера секции:",
        "Ошибка при чтении секции",
        RussianFileFilter.data(),
        "Файл не соответствует формату!\r"
        "Внимание!!! Загрузка этого файла может привести к зависанию телефона.\r"
        "Продолжить?",
        "<Не прочитано>",
        "Папка не существует.",
    },
    {
        "Save",
        "Open",
        "Download",
        "Upload",
        "Minimize",
        "Close",
        "Select port",
        "Change name",
        "Enter new name",
        "10 seconds",
        "2 seconds",
        "Error",
        "Save",
        "Open",
        "Error close GBP Mode",
        "GBP mode init error",
        "Unable to write section:",
        "Unable to get size of section:",
        "Unable to read section",
        "Ringers|*.ring|Sounds|*.sound|Ringers and sounds|*.ring;*.sound|All files|*.*",
        "File format is incorrect!\r"
        "ATTENTION!!! Uploading this file may cause your phone to hang.\r"
        "Continue anyway?",
        "<Not read>",
        "The folder does not exist.",
    },
};
