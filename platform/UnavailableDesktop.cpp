/*
 * Answers for a desktop that isn't there, through one stub per facility. The stubs keep no state
 * of their own: reads report that nothing is there, while openings, the screen lock and the area
 * capture give one shared text through answerLater(). Parts holds the stubs for as long as the
 * UnavailableDesktop lives, and the accessors lend references to them. Running processes is the
 * exception and goes to the shared system runner.
 */
#include "platform/UnavailableDesktop.h"

#include "base/SystemProcessRunner.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

QString noDesktopText()
{
    return QCoreApplication::translate("Desktop", "There is no desktop to control here.");
}

// A zero timer runs done on a later turn of the application's event loop, so this function has
// returned before the answer arrives. Both arguments are captured by copy because the references
// may be dangling by then. done is called without a check, so it must hold a function.
void answerLater(const std::function<void(std::optional<QString>)>& done, std::optional<QString> error)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [done, error] { done(error); });
}

class NoAccessibility final : public Accessibility {
public:
    bool isTrusted() override { return false; }
    // Does nothing, so the inherited promptForControl() ends with its printed message.
    void promptForTrust() override {}
    void openSettings() override {}
    MenuNode menuBar(qint32, const Deadline&) override { return nullptr; }
    QList<MenuNode> items(const MenuNode&, const Deadline&) override { return {}; }
    std::optional<QString> title(const MenuNode&, const Deadline&) override { return std::nullopt; }
    std::optional<bool> isEnabled(const MenuNode&, const Deadline&) override { return std::nullopt; }
    std::optional<MenuShortcut> shortcut(const MenuNode&, const Deadline&) override { return std::nullopt; }
    qint32 press(const MenuNode&, const Deadline&) override { return -1; }
    std::optional<QString> focusedText(qint32, const Deadline&) override { return std::nullopt; }
    std::optional<QString> focusedDocument(qint32, const Deadline&) override { return std::nullopt; }

protected:
    // Nothing here waits on anyone: the work runs at once, and its answer still comes on the next turn.
    void startOperation(std::function<void()> work) override { work(); }
};

// The inherited controlGranted() asks canPost(), so false here means that the grant is missing
// too.
class NoKeys final : public KeyPoster {
public:
    bool canPost() override { return false; }
    bool postKey(quint16, quint64) override { return false; }
    void postMediaKey(MediaKey) override {}
};

class NoLayout final : public KeyboardLayout {
public:
    std::optional<Source> current() override { return std::nullopt; }
    std::optional<QString> translate(quint16, bool) override { return std::nullopt; }
};

// Inherited defaults build on these answers: without an applicationPath(), installedApplication()
// finds nothing; openWithApplication() ends in openApplication() and its error;
// raiseSessionWindow() gets false from activate() and returns Kind::none.
class NoWorkspace final : public Workspace {
public:
    std::optional<RunningApp> frontmost() override { return std::nullopt; }
    std::optional<QString> focusedWindowTitle(qint32) override { return std::nullopt; }
    std::optional<QString> ownBundleID() override { return std::nullopt; }
    std::optional<QString> applicationPath(const QString&) override { return std::nullopt; }
    void openURL(const QUrl&, Done done) override { answerLater(done, noDesktopText()); }
    void openApplication(const QString&, Done done) override { answerLater(done, noDesktopText()); }
    void openTerminal(const QString&, Done done) override { answerLater(done, noDesktopText()); }
    bool activate(qint32) override { return false; }
    std::optional<RgbaImage> applicationIcon(const QString&, int) override { return std::nullopt; }
};

class NoAudio final : public AudioOutput {
public:
    // 0 says that there is no output device; an absent value would say that it couldn't be read.
    std::optional<Device> defaultDevice() override { return Device(0); }
    bool has(Device, Property) override { return false; }
    std::optional<double> volume(Device) override { return std::nullopt; }
    void setVolume(Device, double, Written done) override { done(false); }
    std::optional<bool> isMuted(Device) override { return std::nullopt; }
    void setMuted(Device, bool, Written done) override { done(false); }
};

class NoPlayers final : public MediaPlayers {
public:
    void playPause(std::function<void(bool)> done) override
    {
        // false lets the caller fall back to the media key, which NoKeys ignores in turn.
        QTimer::singleShot(0, QCoreApplication::instance(), [done] { done(false); });
    }
};

class NoSession final : public DesktopSession {
public:
    void lockScreen(Done done) override { answerLater(done, noDesktopText()); }
    void startAreaScreenshot(Done done) override { answerLater(done, noDesktopText()); }
};

} // namespace

// The stubs are held by value, so one allocation covers them and each accessor returns the same
// object until the desktop is destroyed.
struct UnavailableDesktop::Parts {
    NoAccessibility accessibility;
    NoKeys keys;
    NoLayout layout;
    NoWorkspace workspace;
    NoAudio audio;
    NoPlayers players;
    NoSession session;
};

UnavailableDesktop::UnavailableDesktop() : m_parts(std::make_unique<Parts>()) {}
// Defined here, where Parts is complete: the unique_ptr can't delete a type that the header only
// declares.
UnavailableDesktop::~UnavailableDesktop() = default;

Accessibility& UnavailableDesktop::accessibility()
{
    return m_parts->accessibility;
}
KeyPoster& UnavailableDesktop::keys()
{
    return m_parts->keys;
}
KeyboardLayout& UnavailableDesktop::layout()
{
    return m_parts->layout;
}
Workspace& UnavailableDesktop::workspace()
{
    return m_parts->workspace;
}
AudioOutput& UnavailableDesktop::audio()
{
    return m_parts->audio;
}
MediaPlayers& UnavailableDesktop::mediaPlayers()
{
    return m_parts->players;
}
DesktopSession& UnavailableDesktop::session()
{
    return m_parts->session;
}
// Not one of the Parts: the runner is shared, and its lifetime isn't tied to this desktop.
ProcessRunner& UnavailableDesktop::processes()
{
    return SystemProcessRunner::shared();
}
