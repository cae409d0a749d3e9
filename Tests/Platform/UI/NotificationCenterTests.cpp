/*
 * Checks how NotificationCenter delivers posts. A post on the main thread calls only the observers
 * of that name, before post returns, and passes the object and userInfo through. An observation
 * ends when its handle is destroyed or removed, even partway through a post. A post from another
 * thread is queued on MainQueue and is delivered when the queue drains, only to observers still
 * active then.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/NotificationCenter.h"

using namespace zevro::platform;
using namespace zevro::platform::ui;

namespace {

TEST(NotificationCenter, MainThreadPostReachesObserversOfThatNameBeforeReturning) {
    NotificationCenter center;
    std::vector<std::string> heard;
    auto a = center.addObserver("A", [&](const Notification& n) {
        heard.push_back(n.name + ":" + std::any_cast<std::string>(n.object) + ":" +
                        (std::any_cast<bool>(n.userInfo.at("flag")) ? "true" : "false"));
    });
    auto b = center.addObserver("B", [&](const Notification& n) { heard.push_back(n.name); });
    // The object and the userInfo values are held as std::any, so the observer must any_cast to
    // the exact stored types, std::string and bool.
    center.post("A", std::string("payload"), {{"flag", true}});
    EXPECT_EQ(heard, (std::vector<std::string>{"A:payload:true"}));
    // A name with no observers delivers nothing, so heard keeps its single entry.
    center.post("C");
    EXPECT_EQ(heard.size(), 1u);
}

TEST(NotificationCenter, EndedObservationsHearNothing) {
    NotificationCenter center;
    int count = 0;
    {
        auto scoped = center.addObserver("N", [&](const Notification&) { ++count; });
        center.post("N");
    }
    center.post("N");
    EXPECT_EQ(count, 1);

    // An observer removed by an earlier one during the same post is skipped.
    NotificationCenter::Observation second;
    auto first = center.addObserver("M", [&](const Notification&) { second.remove(); });
    second = center.addObserver("M", [&](const Notification&) { ++count; });
    center.post("M");
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(second.isActive());
    EXPECT_TRUE(first.isActive());
}

TEST(NotificationCenter, PostsFromOtherThreadsArriveOnTheMainQueue) {
    // Clears work queued by earlier tests, so the drain below runs only this test's delivery.
    MainQueue::shared().removeAll();
    NotificationCenter center;
    std::vector<std::thread::id> threads;
    auto kept = center.addObserver("N", [&](const Notification&) { threads.push_back(std::this_thread::get_id()); });
    auto dropped = center.addObserver("N", [&](const Notification&) { ADD_FAILURE() << "removed observer heard"; });
    std::thread([&] { center.post("N"); }).join();
    // Nothing runs on the posting thread; the delivery waits in the main queue.
    EXPECT_TRUE(threads.empty());
    // Removing an observer before the drain still stops it, because the queued delivery looks at
    // the observers when it runs, not when it was posted.
    dropped.remove();
    MainQueue::shared().drain();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.front(), std::this_thread::get_id());
}

}  // namespace
