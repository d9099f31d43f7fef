#include "actions/KeyCodes.h"

#include "platform/MacKeys.h"

#include <array>

namespace {

// A code's first name here is the one it is named by: "delete" before "backspace", "escape" before "esc".
constexpr std::array<std::pair<const char*, quint16>, 29> namedKeys{{
    {"return", 36},
    {"enter", 76},
    {"tab", 48},
    {"space", 49},
    {"delete", 51},
    {"backspace", 51},
    {"forwarddelete", 117},
    {"escape", 53},
    {"esc", 53},
    {"left", 123},
    {"right", 124},
    {"up", 126},
    {"down", 125},
    {"home", 115},
    {"end", 119},
    {"pageup", 116},
    {"pagedown", 121},
    {"f1", 122},
    {"f2", 120},
    {"f3", 99},
    {"f4", 118},
    {"f5", 96},
    {"f6", 97},
    {"f7", 98},
    {"f8", 100},
    {"f9", 101},
    {"f10", 109},
    {"f11", 103},
    {"f12", 111},
}};

constexpr quint16 lastCharacterKey = 50;

} // namespace

namespace KeyCodes {

const QHash<QString, quint16>& named()
{
    static const QHash<QString, quint16> table = [] {
        QHash<QString, quint16> t;
        for (const auto& [name, code] : namedKeys)
            t.insert(QString::fromLatin1(name), code);
        return t;
    }();
    return table;
}

const QHash<QString, quint16>& ansiCharacters()
{
    static const QHash<QString, quint16> table = [] {
        const QString characters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789-=[]\\;',./`");
        constexpr std::array<quint16, 47> codes{
            0,  11, 8,  2,  14, 3,  5,  4,  34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1,  17, 32, 9,  13, 7,
            16, 6,  29, 18, 19, 20, 21, 23, 22, 26, 28, 25, 27, 24, 33, 30, 42, 41, 39, 43, 47, 44, 50};
        QHash<QString, quint16> t;
        for (int i = 0; i < characters.size(); ++i)
            t.insert(characters.mid(i, 1), codes[size_t(i)]);
        return t;
    }();
    return table;
}

std::optional<Stroke> stroke(const QString& keyName, LayoutMap& layout)
{
    const QString lower = keyName.toLower();
    if (auto it = named().constFind(lower); it != named().cend())
        return Stroke{*it, 0};
    // One character is one code point here; a letter with a combining mark is two and never a key.
    if (lower.toUcs4().size() != 1)
        return std::nullopt;
    if (auto found = layout.stroke(lower))
        return found;
    if (auto it = ansiCharacters().constFind(lower); it != ansiCharacters().cend())
        return Stroke{*it, 0};
    return std::nullopt;
}

std::optional<QString> name(quint16 keyCode)
{
    for (const auto& [candidate, code] : namedKeys)
        if (code == keyCode)
            return QString::fromLatin1(candidate);
    return std::nullopt;
}

} // namespace KeyCodes

std::optional<KeyCodes::Stroke> LayoutMap::stroke(const QString& character)
{
    std::lock_guard lock(m_mutex);
    const auto source = m_layout.current();
    if (!source)
        return std::nullopt;
    if (m_sourceID != source->id) {
        m_map = source->hasKeyLayoutData ? build(m_layout) : QHash<QString, KeyCodes::Stroke>{};
        m_sourceID = source->id;
    }
    if (auto it = m_map.constFind(character); it != m_map.cend())
        return *it;
    return std::nullopt;
}

QHash<QString, KeyCodes::Stroke> LayoutMap::build(KeyboardLayout& layout)
{
    QHash<QString, KeyCodes::Stroke> map;
    for (const bool shift : {false, true}) {
        const quint64 flags = shift ? MacKeys::shiftFlag : 0;
        for (quint16 code = 0; code <= lastCharacterKey; ++code) {
            const auto text = layout.translate(code, shift);
            // One UTF-16 unit only: a dead key gives none, a ligature more than one.
            if (!text || text->size() != 1)
                continue;
            const QString lower = text->toLower();
            if (lower.size() != 1 || lower.at(0).isSpace() || lower.at(0).unicode() < 32)
                continue;
            if (!map.contains(lower))
                map.insert(lower, KeyCodes::Stroke{code, flags});
        }
    }
    return map;
}
