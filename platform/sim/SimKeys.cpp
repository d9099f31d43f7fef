/*
 * Logs posted keys and translates key codes through layout tables filled once in the constructor.
 * The layout's state is guarded by a mutex, so selecting and translating may happen on different
 * threads; the key log has no such guard.
 */
#include "platform/sim/SimKeys.h"

bool SimKeyPoster::postKey(quint16 macKeyCode, quint64 flags)
{
    // A refused key leaves no trace in the log.
    if (!available || failEvents)
        return false;
    presses.append(Press{macKeyCode, flags});
    return true;
}

void SimKeyPoster::postMediaKey(MediaKey key)
{
    if (available && !failEvents)
        mediaKeys.append(key);
}

namespace {

// Characters per Mac key code 0…50, in code order; a space stands for "no key here", "·" for a dead key.
void fill(QHash<quint16, QString>& into, const QString& row)
{
    // The position in the row is the key code, so characters are counted as whole code points and
    // a row must not be shifted.
    const auto chars = row.toUcs4();
    for (int code = 0; code < chars.size(); ++code) {
        const char32_t c = chars.at(code);
        if (c == U' ')
            continue;
        // A dead key is stored as an empty string, unlike a missing key, which has no entry: code
        // 24 is "=" in plain "us" but empty in plain "de".
        into.insert(quint16(code), c == U'·' ? QString() : QString::fromUcs4(&c, 1));
    }
}

} // namespace

SimKeyboardLayout::SimKeyboardLayout()
{
    // Codes:                0123456789012345678901234567890123456789012345678901
    fill(m_layouts[QStringLiteral("us")].plain,
         QStringLiteral("asdfhgzxcv bqweryt123465=97-80]ou[ip lj'k;\\,/nm.  `"));
    fill(m_layouts[QStringLiteral("us")].shifted,
         QStringLiteral("ASDFHGZXCV BQWERYT!@#$^%+(&_*)}OU{IP LJ\"K:|<?NM>  ~"));
    fill(m_layouts[QStringLiteral("de")].plain,
         QStringLiteral("asdfhgyxcv<bqwerzt123465·97ß80+ouüip lj\u00e4k\u00f6#,-nm.  ·"));
    fill(m_layouts[QStringLiteral("de")].shifted,
         QStringLiteral("ASDFHGYXCV>BQWERZT!\"§$&%·)/?(=*OUÜIP LJ\u00c4K\u00d6';_NM:  °"));
}

void SimKeyboardLayout::select(const std::optional<QString>& name)
{
    std::lock_guard lock(m_mutex);
    m_active = name;
}

void SimKeyboardLayout::setHasLayoutData(bool has)
{
    std::lock_guard lock(m_mutex);
    m_hasLayoutData = has;
}

std::optional<KeyboardLayout::Source> SimKeyboardLayout::current()
{
    std::lock_guard lock(m_mutex);
    if (!m_active)
        return std::nullopt;
    return Source{*m_active, m_hasLayoutData};
}

std::optional<QString> SimKeyboardLayout::translate(quint16 macKeyCode, bool shift)
{
    std::lock_guard lock(m_mutex);
    // Counted before the checks, so failed translations count too.
    ++m_translations;
    if (!m_active || !m_hasLayoutData || !m_layouts.contains(*m_active))
        return std::nullopt;
    // The check above matters: operator[] would otherwise add an empty layout for an unknown name.
    const Keys& keys = m_layouts[*m_active];
    const auto& table = shift ? keys.shifted : keys.plain;
    if (!table.contains(macKeyCode))
        return std::nullopt;
    return table.value(macKeyCode);
}
