#include "agents/hooks/HookMode.h"

#include "agents/hooks/HookEvent.h"
#include "agents/hooks/HookInput.h"
#include "agents/hooks/HookInstaller.h"
#include "agents/hooks/HookText.h"
#include "agents/hooks/HookTimeouts.h"
#include "agents/hooks/HookTrace.h"
#include "agents/hooks/UnixSocket.h"
#include "base/Clock.h"
#include "base/ControllingTerminal.h"
#include "base/JsonParser.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace HookMode {

namespace {

constexpr qsizetype readChunkBytes = 16 * 1024;
constexpr qsizetype traceSessionCharacters = 8;

// The agent shows whatever the hook writes on standard error, so in hook mode Qt says nothing.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

[[noreturn]] void finish()
{
    ::_exit(0);
}

// Follows the agent's bytes just far enough to see where its top-level object (or array) closes. Some
// agents leave the hook's standard input open after the event, so waiting for its end could hang the tool
// call until the agent gives up on the hook.
class TopLevelValueEnd {
public:
    // True once the first top-level object or array has closed. Input that starts any other way never
    // ends early: it is read to its end and refused as usual.
    bool feed(QByteArrayView bytes)
    {
        for (const char c : bytes) {
            if (m_otherShape)
                return false;
            if (m_inString) {
                if (m_escaped)
                    m_escaped = false;
                else if (c == '\\')
                    m_escaped = true;
                else if (c == '"')
                    m_inString = false;
                continue;
            }
            switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;
            case '"':
                m_inString = true;
                m_otherShape = m_depth == 0;
                break;
            case '{':
            case '[':
                ++m_depth;
                break;
            case '}':
            case ']':
                if (m_depth == 0)
                    m_otherShape = true;
                else if (--m_depth == 0)
                    return true;
                break;
            default:
                m_otherShape = m_depth == 0;
                break;
            }
        }
        return false;
    }

private:
    qint64 m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_otherShape = false;
};

// Reads one chunk of standard input, waiting at most timeoutMs (-1: without limit). Returns the bytes read;
// `ended` tells whether the input is over (end of file, an error, or nothing came in time).
QByteArray readChunk(int timeoutMs, bool& ended)
{
    char chunk[64 * 1024];
    for (;;) {
        pollfd readable{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&readable, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ended = true;
            return {};
        }
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        ended = n <= 0;
        return n > 0 ? QByteArray(chunk, n) : QByteArray();
    }
}

// The agent's event: standard input up to its end, or up to the close of its top-level object and then
// whatever has already arrived behind it (so trailing bytes still make the input invalid).
QByteArray readStandardInput()
{
    QByteArray input;
    TopLevelValueEnd valueEnd;
    bool ended = false;
    while (!ended) {
        const QByteArray chunk = readChunk(-1, ended);
        input.append(chunk);
        if (valueEnd.feed(chunk)) {
            while (!ended)
                input.append(readChunk(0, ended));
        }
    }
    return input;
}

std::optional<QString> environment(const char* name)
{
    const char* value = ::getenv(name);
    return value ? std::optional<QString>(QString::fromLocal8Bit(value)) : std::nullopt;
}

std::optional<QString> nonEmptyEnvironment(const char* name)
{
    auto value = environment(name);
    return value && !value->isEmpty() ? value : std::nullopt;
}

// The argument after the first occurrence of flag, when there is one.
std::optional<QString> optionValue(const QStringList& arguments, const char* flag)
{
    const qsizetype at = arguments.indexOf(QLatin1StringView(flag));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments[at + 1];
}

QString stringMember(const JSONValue& object, const char* key, const QString& missing)
{
    const JSONValue* member = object[QLatin1StringView(key)];
    return member && member->string() ? *member->string() : missing;
}

} // namespace

int eventIndex(QStringView wireName)
{
    const auto event = HookEvents::fromRawValue(wireName);
    return event ? int(*event) : -1;
}

double replyWaitSeconds(QStringView hookEventName)
{
    const auto event = HookEvents::fromRawValue(hookEventName);
    return event && HookEvents::needsDecision(*event) ? HookTimeouts::hookModeWaitSeconds
                                                      : HookTimeouts::hookModeShortWaitSeconds;
}

std::optional<QString> controllingTTY()
{
    return ControllingTerminal::path();
}

void logDebug(QByteArrayView input, const QString& socketPath)
{
    const QString folder = QFileInfo(socketPath).path();
    if (!HookTrace::isOn(folder))
        return;
    const auto document = JsonParser::parse(input);
    if (!document || !document->object())
        return;
    const QString line =
        QStringLiteral("%1 %2 tool=%3 mode=%4 entry=%5 session=%6\n")
            .arg(Clock::system().now().toUTC().toString(Qt::ISODate),
                 HookTrace::cleaned(stringMember(*document, "hook_event_name", QStringLiteral("?"))),
                 HookTrace::cleaned(stringMember(*document, "tool_name", QStringLiteral("-"))),
                 HookTrace::cleaned(stringMember(*document, "permission_mode", QStringLiteral("-"))),
                 HookTrace::cleaned(environment("CLAUDE_CODE_ENTRYPOINT").value_or(QStringLiteral("-"))),
                 HookTrace::cleaned(HookText::leadingCharacters(
                     stringMember(*document, "session_id", QStringLiteral("-")), traceSessionCharacters)));
    HookTrace::append(folder, line);
}

std::optional<HookRequest> prepareRequest(QByteArrayView input, const QStringList& arguments,
                                          const std::optional<QString>& tty)
{
    auto document = parseJsonDocument(input, nullptr);
    if (!document)
        return std::nullopt;
    const auto decoded = decodeJsonValue<HookInput>(*document);
    if (!decoded || !document->object())
        return std::nullopt;
    // The object travels, not the record: keys the record does not know reach the bridge unchanged.
    JSONValue request = std::move(*document);
    if (auto entrypoint = environment("CLAUDE_CODE_ENTRYPOINT"))
        request.set(HookInputKeys::entrypoint, *entrypoint);
    if (auto bundle = nonEmptyEnvironment("__CFBundleIdentifier"))
        request.set(HookInputKeys::hostBundle, *bundle);
    if (auto termProgram = nonEmptyEnvironment("TERM_PROGRAM"))
        request.set(HookInputKeys::termProgram, *termProgram);
    if (tty)
        request.set(HookInputKeys::tty, *tty);
    if (auto appSession = nonEmptyEnvironment("CLAUDE_CODE_HOST_SESSION_ID"))
        request.set(HookInputKeys::appSession, *appSession);
    if (auto agent = optionValue(arguments, HookInstaller::agentFlag))
        request.set(HookInputKeys::agent, *agent);
    auto line = JsonWriter::write(request, JsonWriter::Style::Wire);
    if (!line)
        return std::nullopt;
    line->append('\n');
    return HookRequest{*line, replyWaitSeconds(decoded.value->hookEventName)};
}

std::optional<HookSocketReply> exchange(QByteArrayView payload, const QString& socketPath,
                                        double timeoutSeconds)
{
    const auto address = UnixSocket::address(QFile::encodeName(socketPath));
    if (!address)
        return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return std::nullopt;
    // Only a bridge of this user may hear the request and answer it: a listener of anyone else at the
    // path could otherwise approve the agent's tool calls.
    const auto peer = UnixSocket::peerUid(fd);
    if (!peer || *peer != ::getuid())
        return std::nullopt;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (!UnixSocket::writeAll(fd, payload,
                              std::chrono::duration<double>(HookTimeouts::writeDeadline).count()))
        return std::nullopt;

    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                   std::chrono::duration<double>(timeoutSeconds));
    QByteArray buffer;
    char chunk[readChunkBytes];
    for (;;) {
        const auto millisLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (millisLeft < 1)
            return std::nullopt;
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(std::min<long long>(millisLeft, INT32_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return std::nullopt;
        const qsizetype searchFrom = buffer.size();
        buffer.append(chunk, n);
        const qsizetype lineFeed = buffer.indexOf('\n', searchFrom);
        if (lineFeed >= 0)
            return HookSocketReply::fromLine(QByteArrayView(buffer).first(lineFeed));
        if (buffer.size() > maxReplyBytes)
            return std::nullopt;
    }
}

void printReply(const std::optional<QString>& text)
{
    if (text && !text->isEmpty()) {
        const QByteArray bytes = text->toUtf8() + '\n';
        const char* next = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, next, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            next += n;
            left -= n;
        }
    }
    finish();
}

void run(const QStringList& arguments)
{
    qInstallMessageHandler(dropMessage);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const auto socketPath = optionValue(arguments, HookInstaller::socketFlag);
        if (!socketPath)
            finish(); // before reading standard input: nothing to hand the event to
        const QByteArray input = readStandardInput();
        logDebug(input, *socketPath);
        const auto request = prepareRequest(input, arguments, controllingTTY());
        if (!request)
            finish();
        const auto reply = exchange(request->line, *socketPath, request->waitSeconds);
        if (!reply)
            finish();
        printReply(reply->stdoutText);
    } catch (...) {
        // Nothing may escape as a crash or a message: the agent would read it as an error.
    }
    finish();
}

} // namespace HookMode
