/*
 * Checks how the registry carries calls to handlers and replies back to the caller. The handlers
 * are small lambdas wrapped in one adapter class, so each test decides when, how often and from
 * which thread an answer is given. Replies need a running event loop, so the tests wait with
 * qWaitFor, directly or through callAndWait, before they look at a result.
 */
#include "ChannelRegistry.h"

#include "CallSync.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace veskar::host;

// Adapts a lambda to the MethodHandler interface, so that a test can state a handler's behaviour
// next to its expectations.
class FunctionHandler : public MethodHandler
{
public:
    using Body = std::function<void(const std::string&, const Json&, ReplyCallback)>;
    explicit FunctionHandler(Body body)
        : m_body(std::move(body))
    {
    }
    void handle(const std::string& method, const Json& arguments, ReplyCallback reply) override
    {
        m_body(method, arguments, std::move(reply));
    }

private:
    Body m_body;
};

std::shared_ptr<MethodHandler> handler(FunctionHandler::Body body)
{
    return std::make_shared<FunctionHandler>(std::move(body));
}

TEST(ChannelRegistryTest, DeliversRepliesOnTheUiThreadAfterInvokeReturns)
{
    ChannelRegistry registry;
    registry.registerChannel("echo", handler([](const std::string& method, const Json& args, ReplyCallback reply) {
                                 reply(MethodReply::success(Json{{"method", method}, {"args", args}}));
                             }));

    int replies = 0;
    Json value;
    // The callback writes to locals by reference, so the test has to stay in this scope until the
    // reply has come.
    registry.invoke("echo", "ping", Json{{"n", 1}}, [&](MethodReply reply) {
        ++replies;
        value = reply.value;
    });
    EXPECT_EQ(replies, 0) << "an immediate answer must still arrive later";
    // qWaitFor runs the event loop, which is what lets the queued reply through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return replies == 1; }));
    EXPECT_EQ(value, Json::parse(R"({"method": "ping", "args": {"n": 1}})"));
}

TEST(ChannelRegistryTest, AnswersFromAWorkerThreadReachTheUiThreadOnce)
{
    ChannelRegistry registry;
    registry.registerChannel("worker", handler([](const std::string&, const Json&, ReplyCallback reply) {
                                 // The thread is detached and may outlive the handler call, so it
                                 // takes its own copy of reply.
                                 std::thread([reply] {
                                     reply(MethodReply::success(1));
                                     reply(MethodReply::success(2)); // a faulty second answer is dropped
                                 }).detach();
                             }));

    std::vector<int> values;
    QThread* replyThread = nullptr;
    registry.invoke("worker", "run", nullptr, [&](MethodReply reply) {
        values.push_back(reply.value.get<int>());
        // Recorded inside the callback, since only there does currentThread name the thread the
        // reply was delivered on.
        replyThread = QThread::currentThread();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !values.empty(); }));
    // The first value already ended the wait above. These 50 ms give a wrongly forwarded second
    // answer time to show up as {1, 2}.
    QTest::qWait(50);
    EXPECT_EQ(values, std::vector<int>{1});
    EXPECT_EQ(replyThread, QThread::currentThread());
}

TEST(ChannelRegistryTest, TurnsMissingChannelsAndThrowingHandlersIntoErrors)
{
    ChannelRegistry registry;
    // Throws without touching reply, so the error the caller gets must come from the registry.
    registry.registerChannel("throws", handler([](const std::string&, const Json&, ReplyCallback) {
                                 throw std::runtime_error("broken");
                             }));

    // No channel of this name is registered, yet the caller still gets a reply rather than waiting
    // for ever.
    const MethodReply missing = test::callAndWait(registry, "nowhere", "x");
    EXPECT_EQ(missing.kind, MethodReply::Kind::Error);
    EXPECT_EQ(missing.errorCode, errors::missingPlugin);

    const MethodReply thrown = test::callAndWait(registry, "throws", "x");
    EXPECT_EQ(thrown.kind, MethodReply::Kind::Error);
    EXPECT_EQ(thrown.errorCode, errors::pluginFailure);
    EXPECT_EQ(thrown.errorMessage, "broken");
}

TEST(ChannelRegistryTest, ARegistrationReplacesThePlaceholderInItsPlace)
{
    ChannelRegistry registry;
    registry.registerChannel("a", handler([](auto&&, auto&&, ReplyCallback reply) { reply(MethodReply::success(1)); }));
    registry.registerChannel("b", handler([](auto&&, auto&&, ReplyCallback reply) { reply(MethodReply::success(2)); }));
    registry.registerChannel("a", handler([](auto&&, auto&&, ReplyCallback reply) { reply(MethodReply::success(3)); }));

    // The second registration of "a" keeps the first position and adds no entry: the names are a,
    // b and not b, a or a, b, a. The value 3 below shows that the newer handler answers.
    EXPECT_EQ(registry.channelNames(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(test::callAndWait(registry, "a", "x").value, 3);
}

} // namespace
