// Subscribers: the receivers of one kind of report, each under the id subscribe() returned. A
// report is posted to the completion queue, never delivered inside the call that caused it, and
// reaches only the receivers it was addressed to that are still subscribed when it runs: one that
// unsubscribes meanwhile gets nothing, and so does every one once the Subscribers is gone.
// Every call is the main thread's (checked).
#pragma once
#include "platform/CompletionQueue.h"
#include "platform/Contract.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

template <typename... Args>
class Subscribers {
public:
    using Receiver = std::function<void(Args...)>;

    // completions: where reports are posted; it outlives this object.
    explicit Subscribers(CompletionQueue& queue) : completions(queue) {}
    Subscribers(const Subscribers&) = delete;
    Subscribers& operator=(const Subscribers&) = delete;

    int subscribe(Receiver receiver) {
        QUILLABY_EXPECT_MAIN_THREAD();
        QUILLABY_EXPECT(receiver != nullptr, "a subscription needs a receiver");
        const int id = nextId++;
        receivers->emplace(id, std::move(receiver));
        return id;
    }
    void unsubscribe(int id) {
        QUILLABY_EXPECT_MAIN_THREAD();
        receivers->erase(id);
    }
    // Posts a report to one receiver.
    void reportTo(int id, Args... args) { post({id}, std::move(args)...); }
    // Posts a report to every receiver subscribed now; one that subscribes later does not get it.
    void reportToAll(Args... args) {
        std::vector<int> ids;
        for (const auto& entry : *receivers) ids.push_back(entry.first);
        post(std::move(ids), std::move(args)...);
    }
    int count() const { return int(receivers->size()); }

private:
    using Table = std::map<int, Receiver>;

    void post(std::vector<int> ids, Args... args) {
        QUILLABY_EXPECT_MAIN_THREAD();
        completions.post([table = std::weak_ptr<Table>(receivers), ids = std::move(ids), args...] {
            for (const int id : ids) {
                const auto live = table.lock();
                if (!live) return;
                const auto found = live->find(id);
                if (found == live->end()) continue;
                // A copy: the receiver may unsubscribe itself (or others) while it runs.
                const Receiver receiver = found->second;
                receiver(args...);
            }
        });
    }

    CompletionQueue& completions;
    std::shared_ptr<Table> receivers = std::make_shared<Table>();
    int nextId = 1;
};

} // namespace platform
