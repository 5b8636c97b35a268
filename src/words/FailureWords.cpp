#include "words/FailureWords.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "phonelink/GBPResultName.h"
#include "platform/SystemError.h"

namespace {

using platform::TSystemErrorKind;

constexpr char kModemManager[] = "ModemManager";

// A row for each language, as every text of the program has; UTF-8.
const char* const WordText[LanguageCount][WordCount] = {
    {
        "нет ответа: проверьте кабель, включён ли телефон и тот ли это порт; tonvale-cli detect "
        "найдёт порт, на котором отвечает телефон",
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
        "порт занят: его держат {}; закройте эти программы и попробуйте снова",
        "порт занят: его держат {}, и ModemManager принимает телефон за модем; пусть он оставит "
        "порт в покое: правило udev с ENV{ID_MM_DEVICE_IGNORE}=\"1\" для этого устройства, или "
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
        "не выполнено: {}",
        "секция в телефоне теперь может быть пустой или неполной",
        "секция {} в телефоне теперь может быть пустой или неполной",
        "мелодия по-прежнему в {}",
        "мелодия осталась в Tonvale и ждёт записи: запишите её снова",
        "остановлено по вашей просьбе",
        "телефон на {} не дал верного ответа: неплотный кабель или контакт обрывает или "
        "задерживает его ответы; проверьте, плотно ли сидит кабель, и попробуйте снова или "
        "дайте каждой секции больше попыток с --retries",
        "записано, не проверено",
        "{} секция прошла лишь со второй попытки: возможно, неплотен кабель или его контакт",
        "{} секции прошли лишь со второй попытки: возможно, неплотен кабель или его контакт",
        "{} секций прошли лишь со второй попытки: возможно, неплотен кабель или его контакт",
        "телефон отвечает, но слишком медленно, позже чем через 1,5 с на строку: дождитесь, "
        "пока он полностью включится, подключите его кабелем, а не по радио, и попробуйте снова",
        "телефон ещё оставался в режиме передачи после запуска, который не завершился; Tonvale "
        "сначала вывел его из этого режима",
    },
    {
        "no answer: check the cable, that the phone is on and that this is its port; tonvale-cli "
        "detect finds the port a phone answers on",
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
        "the port is in use: {} hold it; close those programs and try again",
        "the port is in use: {} hold it, and ModemManager takes the phone for a modem; make it "
        "leave the port alone with a udev rule that sets ENV{ID_MM_DEVICE_IGNORE}=\"1\" for this "
        "device, or stop it (sudo systemctl stop ModemManager)",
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
        "not done: {}",
        "the phone's section may now be empty or partial",
        "section {} on the phone may now be empty or partial",
        "the melody is still in {}",
        "the melody stays in Tonvale, waiting to be written: upload it again",
        "stopped as you asked",
        "the phone on {} gave no good reply: a loose cable or contact cuts or delays its "
        "answers; check that the cable sits firmly, then try again, or give each section more "
        "tries with --retries",
        "written, not verified",
        "{} section took a second try: the cable or its contact may be loose",
        "{} sections took a second try: the cable or its contact may be loose",
        "{} sections took a second try: the cable or its contact may be loose",
        "the phone answers, but too slowly, later than 1.5 s for each line: wait until it has "
        "started fully, connect it by cable rather than by radio, and try again",
        "the phone was still in transfer mode from a run that did not end; Tonvale took it out "
        "of it first",
    },
};

// Where the window says otherwise: it points at its own port box, not at the command line.
std::optional<const char*> WindowText(TLanguage language, TWordKey key) {
  switch (key) {
    case wNoAnswer:
      return language == lRussian
                 ? "нет ответа: проверьте кабель, включён ли телефон и тот ли порт "
                   "выбран"
                 : "no answer: check the cable, that the phone is on and that the port "
                   "chosen is its port";
    case wNoSuchPort:
      return language == lRussian
                 ? "такого порта нет: выберите в списке портов тот, к которому "
                   "подключён кабель телефона"
                 : "no such port: choose the port of the phone's cable in the port box";
    case wNoGoodReply:
      return language == lRussian
                 ? "телефон на {} не дал верного ответа: неплотный кабель или контакт "
                   "обрывает или задерживает его ответы; проверьте, плотно ли сидит "
                   "кабель, и попробуйте снова"
                 : "the phone on {} gave no good reply: a loose cable or contact cuts "
                   "or delays its answers; check that the cable sits firmly, then try "
                   "again";
    default:
      return std::nullopt;
  }
}

// The port's own opening, where ENXIO means no device; once it is open, a line that went away.
bool OpeningThePort(const TLinkFault& fault) {
  return fault.Code == GBP_PORTOPENERROR;
}

std::string HolderText(TLanguage language, TWordsFor face, const platform::TPortHolder& holder) {
  const std::string pid = std::to_string(holder.Pid);
  return holder.Program.empty() ? Word(language, face, wHolderUnnamed, {pid})
                                : Word(language, face, wHolder, {pid, holder.Program});
}

std::string InUse(TLanguage language, TWordsFor face, const TLinkFault& fault) {
  if (fault.Holders.empty()) {
    return Word(language, face, wInUseUnknown);
  }
  std::string holders;
  for (const platform::TPortHolder& holder : fault.Holders) {
    holders += (holders.empty() ? "" : ", ") + HolderText(language, face, holder);
  }
  const bool many = fault.Holders.size() > 1;
  for (const platform::TPortHolder& holder : fault.Holders) {
    if (holder.Program == kModemManager) {
      return Word(language, face, many ? wModemManagerAmongMany : wModemManager, {holders});
    }
  }
  return Word(language, face, many ? wInUseByMany : wInUse, {holders});
}

// A failure of the system, where its code tells more than the result code does.
std::string SystemWords(TLanguage language, TWordsFor face, const TLinkFault& fault,
                        const std::string& portLabel) {
  switch (platform::SystemErrorKind(fault.SystemError, OpeningThePort(fault))) {
    case TSystemErrorKind::NoSuchDevice:
      return Word(language, face, wNoSuchPort);
    case TSystemErrorKind::NoPermission:
      return fault.Group.empty() ? Word(language, face, wNoPermissionAsk)
                                 : Word(language, face, wNoPermission, {fault.Group, fault.Group});
    case TSystemErrorKind::InUse:
      return InUse(language, face, fault);
    case TSystemErrorKind::LineGone:
      return Word(language, face, wLineGone, {portLabel});
    case TSystemErrorKind::Other:
      break;
  }
  return {};
}

}  // namespace

std::string FillIn(std::string_view text, std::initializer_list<std::string_view> arguments) {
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

std::string Word(TLanguage language, TWordsFor face, TWordKey key,
                 std::initializer_list<std::string_view> arguments) {
  const std::optional<const char*> own =
      face == TWordsFor::Window ? WindowText(language, key) : std::nullopt;
  return FillIn(own ? *own : WordText[language][key], arguments);
}

std::string PortLabel(const std::string& shown, const platform::TPortAddress& port) {
  if (port.ComNumber == 0) {
    return port.Device;
  }
  // Windows opens COM3 as \\.\COM3: the name says it all.
  return port.Device.empty() || port.Device.ends_with(shown) ? shown
                                                             : shown + " (" + port.Device + ")";
}

std::string FailureWords(TLanguage language, TWordsFor face, const TLinkFault& fault,
                         const std::string& portLabel) {
  if (fault.Failure == TLinkFailure::Silent) {
    return Word(language, face, wStoppedAnswering, {portLabel});
  }
  if (fault.Failure == TLinkFailure::Interrupted) {
    return Word(language, face, wStopped);
  }
  if (fault.SystemError != 0 &&
      (fault.Code == GBP_PORTOPENERROR || fault.Code == GBP_PORTREADERROR ||
       fault.Code == GBP_PORTWRITEERROR || fault.Code == GBP_ERRORATRESPONSE)) {
    if (std::string words = SystemWords(language, face, fault, portLabel); !words.empty()) {
      return words;
    }
  }
  switch (fault.Code) {
    case GBP_PORTOPENERROR:
      return Word(language, face, wOpenOther);
    case GBP_ERRORATRESPONSE:
      if (fault.Opening && fault.AnsweredLate) {
        return Word(language, face, wSlowPhone);
      }
      [[fallthrough]];
    case GBP_PORTREADERROR:
      // One reply that went wrong is no silent phone: that one is told above.
      return fault.Opening ? Word(language, face, wNoAnswer)
             : fault.Failure == TLinkFailure::NoGoodReply
                 ? Word(language, face, wNoGoodReply, {portLabel})
                 : Word(language, face, wStoppedAnswering, {portLabel});
    case GBP_NOTASONYMOBILE:
      return Word(language, face, wNotOurPhone,
                  {fault.Identity.empty() ? "?" : std::string_view(fault.Identity)});
    case GBP_STATUSERROR:
      return fault.Failure == TLinkFailure::Refused ? Word(language, face, wRefused)
                                                    : Word(language, face, wUnreadable);
    case GBP_PORTWRITEERROR:
      return Word(language, face, wWriteFailed, {portLabel});
    case GBP_ALREADYINITIALIZED:
    case GBP_NOTINITIALIZED:
      return Word(language, face, wLinkState);
    default:
      return Word(language, face, wUnknown);
  }
}

std::string FailureCode(const TLinkFault& fault) {
  std::string code = GBPResultName(fault.Code);
  if (const std::string system = SystemText(fault.SystemError); !system.empty()) {
    code += ": " + system;
  }
  // The holders, once named in the words, are not repeated from the line's detail; the lock
  // file that names them is.
  const auto locked = std::find_if(fault.Holders.begin(), fault.Holders.end(),
                                   [](const auto& holder) { return !holder.LockFile.empty(); });
  if (locked != fault.Holders.end()) {
    code += ", lock file " + locked->LockFile;
  } else if (!fault.Detail.empty() && fault.Holders.empty()) {
    code += ", " + fault.Detail;
  }
  return code;
}

std::string SystemText(std::uint32_t code) {
  std::string text = code == 0 ? std::string{} : platform::SystemErrorText(code);
  // Windows ends its texts with a line break; a line here is ended once, by its caller.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

std::string SectionList(const std::vector<std::string>& sections) {
  std::string list;
  for (const std::string& section : sections) {
    list += (list.empty() ? "" : ", ") + section;
  }
  return list;
}

std::string TriedAgainWords(TLanguage language, TWordsFor face, int sections) {
  const int ones = sections % 10;
  const int tens = sections % 100;
  TWordKey key = wTriedAgainMany;
  if (language == lRussian) {
    // Russian: 1, 21, 31 …; 2 to 4, 22 to 24 …; the rest, 11 to 14 among them.
    if (ones == 1 && tens != 11) {
      key = wTriedAgainOne;
    } else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) {
      key = wTriedAgainFew;
    }
  } else if (sections == 1) {
    key = wTriedAgainOne;
  }
  return Word(language, face, key, {std::to_string(sections)});
}
