// A message queue for tests: hands out the messages placed in Waiting, in order, and records
// what was dispatched and which quit messages were posted again.
#pragma once

#include "platform/messagequeue.h"

#include <cstdint>
#include <vector>

namespace animora {

class TScriptedQueue : public TMessageQueue {
public:
    std::vector<TMessage> Waiting;
    std::vector<std::uint32_t> Dispatched;
    std::vector<int> QuitsPosted;

    bool PeekMessage(TMessage& message) override
    {
        if (Waiting.empty())
            return false;
        message = Waiting.front();
        Waiting.erase(Waiting.begin());
        return true;
    }
    void DispatchMessage(const TMessage& message) override { Dispatched.push_back(message.Message); }
    void PostQuitMessage(int exitCode) override { QuitsPosted.push_back(exitCode); }
};

} // namespace animora
