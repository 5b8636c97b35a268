#include "cli/CliText.h"

#include "window/UIText.h"

const char* const CliText[2][CliTextCount] = {
    {
        "Резервная копия, восстановление и сценарии для звонков и звуков телефона по "
        "последовательному кабелю.",
        "порт телефона: COM1 … COM4, любой COMn или путь к устройству, например {} "
        "(по умолчанию $TONVALE_PORT или COM2)",
        "не показывать ход работы",
        "показать версию и выйти",
        "показать секции обоих банков",
        "вывести список в JSON",
        "сохранить все секции обоих банков в папку",
        "папка копии (создаётся, если её нет)",
        "записать в телефон файлы из папки копии",
        "папка копии",
        "записать звонок без заголовка мелодии",
        "сохранить одну секцию в файл",
        "файл, или - для стандартного вывода",
        "записать файл в одну секцию",
        "файл, или - для стандартного ввода",
        "дать мелодии в секции новое название",
        "секция: 18-4 … 18-8 (звонки) или 17-2 … 17-6 (звуки)",
        "новое название, не длиннее 20 знаков",
        "(подробнее: tonvale-cli --help)",
        "не указана команда: допустимы list, backup, restore, get, put, rename, ports, detect",
        "неизвестная команда «{}»: допустимы list, backup, restore, get, put, rename, ports, "
        "detect",
        "неизвестный параметр «{}»",
        "лишний аргумент «{}»",
        "не указан {}",
        "неизвестная секция «{}»: допустимы 18-4 … 18-8 и 17-2 … 17-6",
        "неверный порт «{}»: допустимы COM1, COM2, … или путь к устройству, например {}",
        "название длиннее 20 знаков",
        "<Пусто>",
        "<не прочитано>",
        "<слишком велико>",
        "секция пуста",
        "секция слишком велика ({} байт)",
        "файл слишком мал ({} байт)",
        "файл слишком велик ({} байт)",
        "у файла нет заголовка мелодии; --force запишет его всё равно",
        "несколько файлов для одной секции: {}",
        "нечего восстанавливать: нет файлов с именами, как у копии (18-4 … 18-8 с .ring, "
        "17-2 … 17-6 с .sound)",
        "в секции нет мелодии для переименования",
        "мелодия с новым названием не помещается в секцию",
        "записано из {}",
        "переименовано в «{}»",
        "удалён прежний файл {}",
        "стандартный вывод",
        "на входе больше {} байт",
        "прочитать записанное обратно и сверить побайтно",
        "проверка не прошла: телефон хранит иное с байта {} (записано {} байт, прочитано {})",
        "показать последовательные порты компьютера",
        "USB",
        "модем ACM",
        "встроенный порт",
        "неизвестный порт",
        "серийный номер {}",
        "занят",
        "последовательных портов не найдено",
        "записывать всё, что идёт по линии, в файл, или - для стандартного вывода ошибок",
        "не удалось открыть файл журнала линии {}: {}",
        "найти телефон: спросить AT-командами каждый свободный порт или названные порты",
        "порты для проверки (по умолчанию --port или $TONVALE_PORT, если заданы, иначе все "
        "свободные последовательные порты)",
        "{}: телефон {}, модель {}",
        "{}: отвечает, но не как телефон, известный Tonvale: {}",
        "{}: нет ответа",
        "телефон не найден",
        "нет ответа: проверьте кабель, включён ли телефон и тот ли это порт; "
        "tonvale-cli detect найдёт порт, на котором отвечает телефон",
        "отвечает, но не как телефон, известный Tonvale: {}",
        "такого порта нет: tonvale-cli ports покажет порты этого компьютера",
        "нет прав на порт: вступите в группу {} (sudo usermod -aG {} $USER) и войдите в систему "
        "заново",
        "нет прав на порт: попросите администратора дать к нему доступ",
        "порт занят: его держит {}; закройте эту программу и попробуйте снова",
        "порт занят другой программой: закройте её и попробуйте снова",
        "порт занят: его держит {}, который принимает телефон за модем; пусть он оставит порт в "
        "покое: правило udev с ENV{ID_MM_DEVICE_IGNORE}=\"1\" для этого устройства, или "
        "остановите его (sudo systemctl stop ModemManager)",
        "порт не удалось открыть или настроить",
        "телефон на {} перестал отвечать: проверьте кабель и включён ли телефон, затем "
        "попробуйте снова",
        "связь с телефоном на {} пропала: кабель или адаптер отключён, либо телефон выключен; "
        "подключите его и попробуйте снова",
        "не удалось передать телефону на {}: проверьте кабель и попробуйте снова",
        "ответ телефона не удалось прочитать: его искажает плохой кабель или другая программа на "
        "порту; попробуйте снова",
        "телефон отказал: такой секции у него нет, или он занят; попробуйте снова или "
        "перезапустите телефон",
        "связь оказалась в состоянии, которого быть не должно: это ошибка Tonvale, сообщите о ней",
        "неожиданный результат",
        "процесс {} ({})",
        "процесс {}",
        "копия: сохранено {}, без изменений {}, с ошибкой {}",
        "восстановление: записано {}, без изменений {}, с ошибкой {}",
        "проверка",
        "Bluetooth",
        "ИК-порт IrDA",
        "Использование",
        "ПАРАМЕТРЫ",
        "Аргументы",
        "ОБЯЗАТЕЛЬНО",
        "КОМАНДА",
        "Параметры",
        "Команды",
        "показать эту справку и выйти",
        "у параметра {} нет значения",
        "журнал линии {} не удалось записать, дальше он не ведётся: {}",
        "не обычный файл",
        "символическая ссылка",
        "файл принадлежит другому пользователю",
        "сколько раз повторить секцию после тайм-аута или нечитаемого ответа (по умолчанию 1)",
        "{}; не выполнено: {}",
        "секция в телефоне теперь может быть пустой или неполной",
        "мелодия по-прежнему в {}",
        "писать в журнал линии каждый байт, а не только первые и последние 16 каждого чтения и "
        "записи",
    },
    {
        "Back up, restore and script the phone's ring tones and sounds over a serial cable.",
        "the phone's port: COM1 … COM4, any COMn, or a device path such as {} "
        "(default $TONVALE_PORT, or COM2)",
        "show no progress",
        "show the version and exit",
        "list the sections of both banks",
        "print the list as JSON",
        "save every section of both banks into a folder",
        "the backup folder (made when missing)",
        "write the files of a backup folder into the phone",
        "the backup folder",
        "write a ring file that lacks the melody header",
        "save one section to a file",
        "the file, or - for standard output",
        "write a file into one section",
        "the file, or - for standard input",
        "give the melody in a section a new name",
        "the section: 18-4 … 18-8 (ring tones) or 17-2 … 17-6 (sounds)",
        "the new name, at most 20 characters",
        "(see tonvale-cli --help)",
        "no command given: the commands are list, backup, restore, get, put, rename, ports, "
        "detect",
        "unknown command \"{}\": the commands are list, backup, restore, get, put, rename, "
        "ports, detect",
        "unknown option \"{}\"",
        "unexpected argument \"{}\"",
        "{} is missing",
        "unknown section \"{}\": the sections are 18-4 … 18-8 and 17-2 … 17-6",
        "bad port \"{}\": use COM1, COM2, … or a device path such as {}",
        "the name is longer than 20 characters",
        "<empty>",
        "<not read>",
        "<too large>",
        "the section is empty",
        "the section is too large ({} bytes)",
        "the file is too small ({} bytes)",
        "the file is too large ({} bytes)",
        "the file lacks the melody header; --force writes it all the same",
        "more than one file for the section: {}",
        "nothing to restore: no file named as a backup names them (18-4 … 18-8 with .ring, "
        "17-2 … 17-6 with .sound)",
        "the section holds no melody to rename",
        "the melody with the new name does not fit the section",
        "written from {}",
        "renamed to \"{}\"",
        "removed the older file {}",
        "standard output",
        "the input is larger than {} bytes",
        "read what was written back and compare it byte for byte",
        "verification failed: the phone keeps other bytes from offset {} ({} bytes written, {} "
        "read back)",
        "list the serial ports of this machine",
        "USB",
        "ACM modem",
        "built-in port",
        "unknown port",
        "serial number {}",
        "busy",
        "no serial ports found",
        "write everything that passes the line to a file, or - for standard error",
        "cannot open the line trace {}: {}",
        "find the phone: ask each free port, or the ports named, with AT commands",
        "the ports to try (default: --port or $TONVALE_PORT when set, else every free serial "
        "port)",
        "{}: phone {}, model {}",
        "{}: answers, but not as a phone Tonvale knows: {}",
        "{}: no answer",
        "no phone found",
        "no answer: check the cable, that the phone is on and that this is its port; "
        "tonvale-cli detect finds the port a phone answers on",
        "answers, but not as a phone Tonvale knows: {}",
        "no such port: tonvale-cli ports lists the ports of this machine",
        "no permission to open the port: join the group {} (sudo usermod -aG {} $USER) and log "
        "in again",
        "no permission to open the port: ask the administrator for access to it",
        "the port is in use: {} holds it; close that program and try again",
        "the port is in use by another program: close it and try again",
        "the port is in use: {} holds it, taking the phone for a modem; make it leave the port "
        "alone with a udev rule that sets ENV{ID_MM_DEVICE_IGNORE}=\"1\" for this device, or "
        "stop it (sudo systemctl stop ModemManager)",
        "the port could not be opened or set up",
        "the phone on {} stopped answering: check the cable and that the phone is on, then try "
        "again",
        "the line to the phone on {} is gone: the cable or adapter was unplugged or the phone "
        "turned off; plug it in and try again",
        "could not send to the phone on {}: check the cable and try again",
        "the phone's answer could not be read: a loose cable or another program on the port "
        "garbles it; try again",
        "the phone refused: it lacks this section or is busy; try again, or restart the phone",
        "the link was in a state it should never be in: a fault of Tonvale, please report it",
        "an unexpected result",
        "process {} ({})",
        "process {}",
        "backup: {} saved, {} unchanged, {} failed",
        "restore: {} written, {} unchanged, {} failed",
        "verifying",
        "Bluetooth",
        "IrDA",
        "Usage",
        "OPTIONS",
        "Positionals",
        "REQUIRED",
        "SUBCOMMAND",
        "Options",
        "Subcommands",
        "Print this help message and exit",
        "the option {} needs a value",
        "the line trace {} could not be written and was given up: {}",
        "not a regular file",
        "a symbolic link",
        "the file belongs to another user",
        "how many times to try a section again after a time-out or an unreadable reply "
        "(default 1)",
        "{}; not done: {}",
        "the phone's section may now be empty or partial",
        "the melody is still in {}",
        "keep every byte in the line trace, not only the first and last 16 of each read and "
        "write",
    },
};

std::string Say(TCliKey key, std::initializer_list<std::string_view> arguments) {
  const std::string_view text = CliText[Language][key];
  std::string said;
  std::size_t from = 0;
  auto next = arguments.begin();
  for (std::size_t at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", from)) {
    said.append(text.substr(from, at - from));
    if (next != arguments.end()) {
      said.append(*next++);
    }
    from = at + 2;
  }
  said.append(text.substr(from));
  return said;
}
