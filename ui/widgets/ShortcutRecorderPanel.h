#pragma once

#include "platform/RecorderPanel.h"

#include <memory>

class QLabel;
class QWidget;

// The recorder panel as a small always-on-top tool window "New shortcut", centred on the screen. While it
// is open it grabs the keyboard and turns every key press into the bridge's key space: the key's position
// through the Mac key code table, Control as the command flag, Alt as option and Shift as shift. Profile
// names and menu titles come from elsewhere, so every text is shown as plain text.
class ShortcutRecorderPanel final : public RecorderPanel {
    Q_OBJECT
public:
    explicit ShortcutRecorderPanel(QObject* parent = nullptr);
    ~ShortcutRecorderPanel() override;

    void open(const Content& content) override;
    void show(const Content& content) override;
    void close() override;

    // The window itself, for tests and screenshots.
    QWidget* window() const;

    // The Mac key code and flags of a key press on this desktop; absent for a lone modifier or a key the
    // Mac key space lacks.
    static std::optional<std::pair<quint16, quint64>> macKey(quint32 nativeScanCode, int qtKey,
                                                             Qt::KeyboardModifiers modifiers);

private:
    class Window;
    std::unique_ptr<Window> m_window;
};
