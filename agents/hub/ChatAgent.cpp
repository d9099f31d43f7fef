#include "agents/hub/ChatAgent.h"

QList<ChatAgent> ChatAgent::all()
{
    return {
        ChatAgent{AgentRef{QStringLiteral("chat.dot"), QStringLiteral("ChatGPT"), AgentRef::Vendor::generic}},
        ChatAgent{
            AgentRef{QStringLiteral("chat.claude"), QStringLiteral("Claude"), AgentRef::Vendor::generic}},
        ChatAgent{
            AgentRef{QStringLiteral("chat.gemini"), QStringLiteral("Gemini"), AgentRef::Vendor::generic}},
        ChatAgent{AgentRef{QStringLiteral("chat.verra"), QStringLiteral("Verra"), AgentRef::Vendor::generic}},
    };
}
