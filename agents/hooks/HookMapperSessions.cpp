#include "agents/hooks/HookMapper.h"

#include "agents/hooks/HookText.h"
#include "agents/hooks/KitText.h"
#include "base/UnicodeText.h"

using namespace Qt::StringLiterals;

// The session half of the mapper: what each hook event changes in the session the phone shows, and the
// plain-text reply and headline of a finished turn.
namespace HookMapper {

namespace {

bool isSentenceMark(QChar c)
{
    return c == u'.' || c == u'?' || c == u'!';
}

// A finished turn: the reply the phone shows and the headline taken from it (absent reply: "Finished").
struct StopTexts {
    QString headline;
    std::optional<QString> reply;
};

StopTexts stopTexts(const QString& message)
{
    const QString key = keySentence(plainText(message, keySentenceSourceLimit));
    QString reply = plainText(message, replyLimit);
    if (UnicodeText::endsWithCharacter(key, u"?") && !reply.contains(key)) {
        // The question the turn ended on is what the user must see: shorten the reply to make room for it.
        const qsizetype room = std::max<qsizetype>(120, replyLimit - UnicodeText::characterCount(key) - 1);
        reply = plainText(message, room) + u' ' + key;
    }
    if (reply.isEmpty())
        return {KitText::localized(KitText::Finished), std::nullopt};
    return {key, reply};
}

// Removes "[text](target)" link targets, keeping the text: again and again, the first "](" with the nearest
// "[" before it and the first ")" after it becomes the text between "[" and "]("; the first "](" that lacks
// either bracket ends the rewriting. The line is kept as a linked list of its UTF-16 units, so that each
// rewrite costs what it removes and a reply made of thousands of links (an agent's list of sources) takes
// linear time instead of stalling the bridge. The brackets are all ASCII, so units and characters agree.
QString withoutLinkTargets(const QString& line)
{
    const qsizetype size = line.size();
    if (size < 4 || !line.contains(u"]("_s))
        return line;
    constexpr qsizetype end = -1;
    QList<qsizetype> next(size), previous(size);
    for (qsizetype i = 0; i < size; ++i) {
        next[i] = i + 1 < size ? i + 1 : end;
        previous[i] = i - 1;
    }
    qsizetype head = 0;
    const auto unlink = [&](qsizetype i) {
        if (previous[i] != end)
            next[previous[i]] = next[i];
        else
            head = next[i];
        if (next[i] != end)
            previous[next[i]] = previous[i];
    };

    qsizetype from = head;
    for (;;) {
        qsizetype middle = from;
        while (middle != end && !(line[middle] == u']' && next[middle] != end && line[next[middle]] == u'('))
            middle = next[middle];
        if (middle == end)
            break;
        qsizetype open = previous[middle];
        while (open != end && line[open] != u'[')
            open = previous[open];
        qsizetype close = next[next[middle]];
        while (close != end && line[close] != u')')
            close = next[close];
        if (open == end || close == end)
            break;
        const qsizetype beforeOpen = previous[open];
        for (qsizetype i = middle, stop = next[close]; i != stop;) {
            const qsizetype following = next[i];
            unlink(i);
            i = following;
        }
        unlink(open);
        // Nothing before the "[" holds a "](", but one may now straddle the join: look again from just
        // before it.
        from = beforeOpen != end ? beforeOpen : head;
    }
    QString result;
    result.reserve(size);
    for (qsizetype i = head; i != end; i = next[i])
        result.append(line[i]);
    return result;
}

QString plainLine(const QString& trimmedLine)
{
    QString line = trimmedLine;
    while (line.startsWith(u'#') || line.startsWith(u'>'))
        line = HookText::trimSpacesTabs(QStringView(line).mid(1));
    for (QStringView mark : {u"- ", u"* ", u"\u2022 ", u"+ "})
        if (line.startsWith(mark))
            line.remove(0, 2);
    line.remove(u"**"_s);
    line.remove(u"__"_s);
    line.remove(u'`');
    return withoutLinkTargets(line);
}

} // namespace

QString plainText(const QString& markdown, qsizetype limit)
{
    QStringList kept;
    bool inFence = false;
    for (const QString& rawLine : markdown.split(u'\n')) {
        const QString trimmed = HookText::trimSpacesTabs(rawLine);
        if (trimmed.startsWith(u"```"_s)) {
            inFence = !inFence;
            continue;
        }
        if (inFence)
            continue;
        const QString line = plainLine(trimmed);
        if (!line.isEmpty() || (!kept.isEmpty() && !kept.last().isEmpty()))
            kept.append(line);
    }
    while (!kept.isEmpty() && kept.last().isEmpty())
        kept.removeLast();
    const QString text = kept.join(u'\n');
    if (UnicodeText::characterCount(text) <= limit)
        return text;

    const QString head = HookText::leadingCharacters(text, limit - 1);
    qsizetype mark = head.size() - 1;
    while (mark >= 0 && !isSentenceMark(head[mark]))
        --mark;
    if (mark >= 0 && UnicodeText::characterCount(QStringView(head).left(mark)) > limit / 2)
        return head.left(mark + 1);
    const qsizetype cut = std::max(head.lastIndexOf(u' '), head.lastIndexOf(u'\n'));
    return HookText::trimSpacesTabsBreaks(cut < 0 ? QStringView(head) : QStringView(head).left(cut)) +
           u'\u2026';
}

QString keySentence(const QString& text)
{
    QStringList sentences;
    for (const QString& line : HookText::nonEmptyLines(text)) {
        qsizetype start = 0;
        for (qsizetype i = 0; i <= line.size(); ++i) {
            // A mark ends a sentence only before a blank or the line's end: "CHANGELOG.md" stays whole.
            if (i < line.size() &&
                !(isSentenceMark(line[i]) && (i + 1 == line.size() || line[i + 1].isSpace())))
                continue;
            const qsizetype end = i < line.size() ? i + 1 : i;
            const QString sentence = HookText::trimSpacesTabs(QStringView(line).mid(start, end - start));
            if (UnicodeText::characterCount(sentence) > 2)
                sentences.append(sentence);
            start = end;
        }
    }
    if (sentences.isEmpty())
        return text;
    for (qsizetype i = sentences.size() - 1; i >= 0 && i >= sentences.size() - 3; --i)
        if (sentences[i].endsWith(u'?'))
            return sentences[i];
    return sentences.first();
}

std::optional<SessionUpdate> sessionUpdate(const HookInput& input, const HookProject& project,
                                           const std::optional<AgentSession>& existing, const QDateTime& now)
{
    const std::optional<HookEvent> event = input.event();
    if (!event)
        return std::nullopt;

    AgentSession session;
    session.id = input.sessionID;
    session.agent = agent(input);
    session.project = project.name;
    session.updatedAt = now;
    session.permissionMode =
        input.permissionMode ? input.permissionMode : (existing ? existing->permissionMode : std::nullopt);
    session.task = existing ? existing->task : std::nullopt;
    session.reply = existing ? existing->reply : std::nullopt;
    const auto with = [&](AgentSession::Status status, const QString& headline) {
        session.status = status;
        session.headline = HookText::clipFirstLine(headline, headlineLimit);
        return session;
    };

    switch (*event) {
    case HookEvent::permissionRequest:
    case HookEvent::preToolUse:
        if (existing)
            return std::nullopt;
        return SessionUpdate::started(
            with(AgentSession::Status::running, KitText::localized(KitText::Working)));
    case HookEvent::notification: {
        static const QStringList waitingTypes{u"idle_prompt"_s, u"agent_needs_input"_s,
                                              u"elicitation_dialog"_s, u"elicitation_url_dialog"_s};
        if (!input.notificationType || !waitingTypes.contains(*input.notificationType))
            return std::nullopt;
        const QString headline = input.message.value_or(KitText::localized(KitText::WaitingForInput));
        return SessionUpdate::status(with(AgentSession::Status::waiting, headline));
    }
    case HookEvent::stop: {
        if (input.stopHookActive == true)
            return std::nullopt;
        const StopTexts texts = stopTexts(input.lastAssistantMessage.value_or(QString()));
        session.reply = texts.reply;
        return SessionUpdate::completed(with(AgentSession::Status::completed, texts.headline));
    }
    case HookEvent::userPromptSubmit: {
        const QString prompt = HookText::trimSpacesTabsBreaks(input.prompt.value_or(QString()));
        session.task = prompt.isEmpty() ? std::nullopt
                                        : std::optional<QString>(HookText::clipFirstLine(prompt, taskLimit));
        session.reply.reset();
        const AgentSession running = with(AgentSession::Status::running,
                                          prompt.isEmpty() ? KitText::localized(KitText::Working) : prompt);
        return existing ? SessionUpdate::status(running) : SessionUpdate::started(running);
    }
    case HookEvent::sessionStart: {
        const bool resumed = input.source == u"resume"_s || input.source == u"compact"_s;
        if (resumed && existing)
            return std::nullopt;
        const QString headline =
            KitText::localized(resumed ? KitText::ResumedReadyForPrompt : KitText::ReadyForPrompt);
        return SessionUpdate::started(with(AgentSession::Status::completed, headline));
    }
    case HookEvent::sessionEnd:
        return SessionUpdate::ended(
            with(AgentSession::Status::completed, KitText::localized(KitText::SessionEnded)));
    }
    return std::nullopt;
}

} // namespace HookMapper
