#include "platform/linux/MenuKeyBinding.h"

#include <QStringList>

#include <array>
#include <utility>

namespace {

constexpr int maskShift = 1;
constexpr int maskOption = 2;
constexpr int maskControl = 4;
constexpr int maskNoCommand = 8;
constexpr qsizetype maxBindingLength = 256;

// Named keys as Qt and GTK spell them, with the Mac virtual key code of the same key position.
struct NamedKey {
    const char* name;
    quint16 code;
};
constexpr std::array namedKeys{
    NamedKey{"f1", 122},        NamedKey{"f2", 120},       NamedKey{"f3", 99},       NamedKey{"f4", 118},
    NamedKey{"f5", 96},         NamedKey{"f6", 97},        NamedKey{"f7", 98},       NamedKey{"f8", 100},
    NamedKey{"f9", 101},        NamedKey{"f10", 109},      NamedKey{"f11", 103},     NamedKey{"f12", 111},
    NamedKey{"return", 36},     NamedKey{"enter", 76},     NamedKey{"kp_enter", 76}, NamedKey{"tab", 48},
    NamedKey{"space", 49},      NamedKey{"backspace", 51}, NamedKey{"del", 117},     NamedKey{"delete", 117},
    NamedKey{"esc", 53},        NamedKey{"escape", 53},    NamedKey{"left", 123},    NamedKey{"right", 124},
    NamedKey{"up", 126},        NamedKey{"down", 125},     NamedKey{"home", 115},    NamedKey{"end", 119},
    NamedKey{"pgup", 116},      NamedKey{"page_up", 116},  NamedKey{"prior", 116},   NamedKey{"pgdown", 121},
    NamedKey{"page_down", 121}, NamedKey{"next", 121},
};

// GTK names printable keys by their keysym names.
constexpr std::array<std::pair<const char*, char>, 13> keysymCharacters{{
    {"plus", '+'},
    {"minus", '-'},
    {"equal", '='},
    {"comma", ','},
    {"period", '.'},
    {"slash", '/'},
    {"backslash", '\\'},
    {"semicolon", ';'},
    {"apostrophe", '\''},
    {"grave", '`'},
    {"bracketleft", '['},
    {"bracketright", ']'},
    {"asterisk", '*'},
}};

// Applies one modifier word; false when the word names no modifier.
bool addModifier(const QString& word, int& mask, bool& command)
{
    const QString lower = word.toLower();
    if (lower == QLatin1String("ctrl") || lower == QLatin1String("control") ||
        lower == QLatin1String("primary"))
        command = true;
    else if (lower == QLatin1String("shift"))
        mask |= maskShift;
    else if (lower == QLatin1String("alt") || lower == QLatin1String("mod1"))
        mask |= maskOption;
    else if (lower == QLatin1String("meta") || lower == QLatin1String("super") ||
             lower == QLatin1String("hyper"))
        mask |= maskControl;
    else
        return false;
    return true;
}

std::optional<MenuKeyBinding> withKey(const QString& key, int mask, bool command)
{
    MenuKeyBinding binding;
    binding.modifierMask = mask | (command ? 0 : maskNoCommand);
    const QString lower = key.toLower();
    for (const NamedKey& named : namedKeys) {
        if (lower == QLatin1String(named.name)) {
            binding.virtualKey = named.code;
            return binding;
        }
    }
    for (const auto& [name, character] : keysymCharacters) {
        if (lower == QLatin1String(name)) {
            binding.character = QString(QLatin1Char(character));
            return binding;
        }
    }
    if (key.size() != 1 || !key.at(0).isPrint() || key.at(0).isSpace())
        return std::nullopt;
    binding.character = key.toUpper();
    return binding;
}

// "Ctrl+Shift+K"; a trailing "+" is the plus key itself ("Ctrl++").
std::optional<MenuKeyBinding> parseQtForm(const QString& text)
{
    if (text.contains(QLatin1String(", ")))
        return std::nullopt;
    QString rest = text;
    QString key;
    if (rest.endsWith(QLatin1String("++")) || rest == QLatin1String("+")) {
        key = QStringLiteral("+");
        rest.chop(rest == QLatin1String("+") ? 1 : 2);
    } else {
        const qsizetype plus = rest.lastIndexOf(QLatin1Char('+'));
        key = rest.mid(plus + 1);
        rest = plus < 0 ? QString() : rest.left(plus);
    }
    int mask = 0;
    bool command = false;
    if (!rest.isEmpty()) {
        for (const QString& word : rest.split(QLatin1Char('+'))) {
            if (!addModifier(word, mask, command))
                return std::nullopt;
        }
    }
    return withKey(key, mask, command);
}

// "<Primary><Shift>k".
std::optional<MenuKeyBinding> parseGtkForm(const QString& text)
{
    int mask = 0;
    bool command = false;
    qsizetype at = 0;
    while (at < text.size() && text.at(at) == QLatin1Char('<')) {
        const qsizetype close = text.indexOf(QLatin1Char('>'), at);
        if (close < 0 || !addModifier(text.mid(at + 1, close - at - 1), mask, command))
            return std::nullopt;
        at = close + 1;
    }
    return withKey(text.mid(at), mask, command);
}

} // namespace

std::optional<MenuKeyBinding> MenuKeyBinding::parse(const QString& binding)
{
    if (binding.isEmpty() || binding.size() > maxBindingLength)
        return std::nullopt;
    // GTK's three parts: the mnemonic, the full keyboard path and the accelerator, which is the one wanted.
    const QStringList parts = binding.split(QLatin1Char(';'));
    if (parts.size() == 3 && binding != QLatin1String(";")) {
        const QString accelerator = parts.at(2).trimmed();
        return accelerator.isEmpty() ? std::nullopt : parseGtkForm(accelerator);
    }
    const QString text = binding.trimmed();
    if (text.startsWith(QLatin1Char('<')))
        return parseGtkForm(text);
    return parseQtForm(text);
}
