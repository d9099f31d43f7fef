#include "actions/ShortcutRecorder.h"

#include "actions/KeyCodes.h"
#include "platform/MacKeys.h"

ShortcutRecorder::ShortcutRecorder(Workspace& workspace, KeyboardLayout& layout, RecorderPanel* panel,
                                   QObject* parent)
    : QObject(parent), m_workspace(workspace), m_layout(layout), m_panel(panel)
{
    if (!m_panel)
        return;
    // Keys and the cancel count only while this recorder has the panel open.
    connect(m_panel, &RecorderPanel::keyPressed, this, [this](quint16 code, quint64 flags) {
        if (m_panelOpen)
            handleKey(code, flags);
    });
    connect(m_panel, &RecorderPanel::cancelRequested, this, [this] {
        if (m_panelOpen)
            cancel();
    });
}

ShortcutRecorder::~ShortcutRecorder()
{
    stop(false);
}

void ShortcutRecorder::begin(const ShortcutRequest& request, const QString& profileName,
                             const QString& phoneID, const QUuid& connection)
{
    std::optional<Workspace::RunningApp> previous;
    const auto front = m_workspace.frontmost();
    const auto ownID = m_workspace.ownBundleID();
    if (front && front->bundleID != ownID)
        previous = front;
    else if (m_session)
        previous = m_session->previousApp; // the bridge itself is in front: keep the earlier session's app
    stop(false);
    m_session = Session{request, phoneID, connection, std::nullopt, std::nullopt, previous};
    m_content = {profileName, std::nullopt, std::nullopt};
    if (m_panel) {
        m_panelOpen = true;
        m_panel->open(m_content);
    }
}

void ShortcutRecorder::stop(bool reactivatingPreviousApp)
{
    if (m_panelOpen) {
        m_panelOpen = false;
        if (m_panel)
            m_panel->close();
    }
    if (reactivatingPreviousApp && m_session && m_session->previousApp)
        m_workspace.activate(m_session->previousApp->pid);
    m_session.reset();
}

void ShortcutRecorder::cancel()
{
    if (!m_session)
        return;
    const Session ended = *m_session;
    stop(true);
    Q_EMIT cancelled(ended);
}

void ShortcutRecorder::attachMatch(const std::optional<MenuShortcutFinder::Match>& match,
                                   const std::optional<ActionStep>& step, const QUuid& requestID)
{
    if (!m_session || m_session->request.requestID != requestID || m_session->step != step)
        return;
    m_session->match = match;
    m_content.title = match ? std::optional(match->title) : std::nullopt;
    showContent();
}

std::optional<ActionStep> ShortcutRecorder::keystrokeStep(quint16 macKeyCode, quint64 flags) const
{
    QList<ActionStep::Modifier> modifiers;
    if (flags & MacKeys::controlFlag)
        modifiers.append(ActionStep::Modifier::control);
    if (flags & MacKeys::optionFlag)
        modifiers.append(ActionStep::Modifier::option);
    if (flags & MacKeys::shiftFlag)
        modifiers.append(ActionStep::Modifier::shift);
    if (flags & MacKeys::commandFlag)
        modifiers.append(ActionStep::Modifier::command);

    std::optional<QString> key = KeyCodes::name(macKeyCode);
    if (!key) {
        const QString typed = m_layout.translate(macKeyCode, false).value_or(QString()).toLower();
        const auto scalars = typed.toUcs4();
        if (scalars.size() != 1 || QChar::category(scalars.front()) == QChar::Other_Control)
            return std::nullopt;
        key = typed;
    }
    ActionStep step;
    step.kind = ActionStep::Kind::keystroke;
    step.key = key;
    if (!modifiers.isEmpty())
        step.modifiers = modifiers;
    return step;
}

void ShortcutRecorder::handleKey(quint16 macKeyCode, quint64 flags)
{
    if (!m_session)
        return;
    const auto step = keystrokeStep(macKeyCode, flags);
    if (!step)
        return;
    m_session->step = step;
    m_session->match.reset();
    m_content.display = step->chordDisplay(HostPlatform::macos);
    m_content.title.reset();
    showContent();
    Q_EMIT captured(*m_session);
}

void ShortcutRecorder::showContent()
{
    if (m_panelOpen && m_panel)
        m_panel->show(m_content);
}
