/*
 * Exercises the bridge in both directions: C++ calls into Java through class and object handles,
 * and Java texts sent back to components by node and method name. Calls convert arguments and
 * results through JavaValue and turn Java failures into JavaException. Messages wait in a bounded
 * queue until FrameLoop::Step delivers them to the handler registered for that name. The JVM, the
 * world and the queue are shared by the whole process, so tests that call Java first pass
 * TOMEVA_REQUIRE_JVM, and the message tests reset the world and the queue around themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "engine/core/Component.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/java/JavaMessages.h"
#include "engine/java/JavaObject.h"
#include "engine/java/JavaRunnable.h"
#include "engine/java/Jvm.h"
#include "tests/support/JvmTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace engine;
using namespace engine::java;
using testing_support::LogCapture;

namespace {

// The class is looked up at each call, so no lookup runs before the calling test has passed its
// JVM check.
JavaClass Sample() { return JavaClass::Find("com.orvel.tomeva.test.Sample"); }
JavaClass Script() { return JavaClass::Find("com.orvel.tomeva.test.FixtureScript"); }

}  // namespace

// Needs no JVM: the values are plain C++ ones or an empty handle. A conversion that makes no sense
// gives the default instead of throwing.
TEST(JavaValue, ConvertsToTheRequestedType) {
    struct Case {
        JavaValue value;
        int asInt;
        bool asBool;
        std::string asString;
    };
    // Text must be a number as a whole to read as int, so "4x" gives 0 and not 4. As bool, text is
    // not judged by its number: "42" is false although the int 12 is true.
    const Case cases[] = {
        {{}, 0, false, ""},
        {{12}, 12, true, "12"},
        {{0}, 0, false, "0"},
        {{true}, 1, true, "true"},
        {{std::string("42")}, 42, false, "42"},
        {{std::string("4x")}, 0, false, "4x"},
        {{std::string("true")}, 0, true, "true"},
        {{JavaObject()}, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asString);
        EXPECT_EQ(c.value.As<int>(), c.asInt);
        EXPECT_EQ(c.value.As<bool>(), c.asBool);
        EXPECT_EQ(c.value.As<std::string>(), c.asString);
    }
}

TEST(JavaBridge, StaticCallsConvertArgumentsAndResults) {
    TOMEVA_REQUIRE_JVM();
    JavaClass sample = Sample();
    ASSERT_TRUE(sample);
    // The NUL is appended as a char, because a string built from a literal would end at the first
    // NUL and lose what follows.
    const std::string mixed = std::string("中文 ü \xF0\x9F\x98\x80 nul:") + '\0' + "end";
    struct Case {
        const char* method;
        JavaArgs args;
        std::string expected;
    };
    // Each result is read as text, whatever Java returns, so one table covers int, bool and null
    // results: 2 + 40 comes back as "42".
    const Case cases[] = {
        {"add", {2, 40}, "42"},
        {"not", {true}, "false"},
        {"concat", {std::string("ab"), std::string("cd")}, "abcd"},
        {"echo", {mixed}, mixed},                       // UTF-16 both ways, NUL and a surrogate pair kept
        {"length", {std::string("\xF0\x9F\x98\x80")}, "2"},  // one code point, two UTF-16 units
        {"big", {}, "7"},                               // long narrowed to int
        {"kind", {7}, "int"},                           // overloads chosen by argument type
        {"kind", {std::string("7")}, "String"},
        {"describe", {JavaObject()}, "null"},           // an empty handle is null
        {"nothing", {}, ""},                            // a null result reads as the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(sample.CallStatic<std::string>(c.method, c.args), c.expected);
    }
    EXPECT_EQ(sample.CallStatic<int>("add", {1, 2}), 3);
    EXPECT_FALSE(sample.CallStatic<bool>("not", {true}));
}

TEST(JavaBridge, ObjectsConstructorsAndStaticFields) {
    TOMEVA_REQUIRE_JVM();
    JavaClass sample = Sample();
    JavaObject named = sample.New({std::string("abc")});
    ASSERT_TRUE(named);
    EXPECT_EQ(named.ClassName(), "com.orvel.tomeva.test.Sample");
    EXPECT_EQ(named.Call<std::string>("name"), "abc");
    // The 5 is the three letters of "abc" plus the argument 2.
    EXPECT_EQ(named.Call<int>("nameLength", {2}), 5);
    EXPECT_EQ(sample.New().Call<std::string>("name"), "unnamed");

    // An object handle passes as that object, to a parameter of its own class or of Object.
    JavaObject made = sample.CallStatic<JavaObject>("make", {std::string("x")});
    ASSERT_TRUE(made);
    EXPECT_EQ(sample.CallStatic<std::string>("nameOf", {made}), "x");
    EXPECT_EQ(sample.CallStatic<std::string>("describe", {made}), "Sample:x");
    // A copy shares the reference; the object outlives the first handle.
    JavaObject copy = made;
    made = JavaObject();
    EXPECT_EQ(copy.Call<std::string>("name"), "x");

    EXPECT_EQ(sample.GetStatic<std::string>("label"), "sample");
    EXPECT_TRUE(sample.GetStatic<bool>("flag"));
    // The counter is static on the Java side and lives as long as the JVM, so only its change can
    // be checked, not a fixed value.
    int before = sample.GetStatic<int>("counter");
    sample.CallStatic("bump");
    EXPECT_EQ(sample.GetStatic<int>("counter"), before + 1);
}

TEST(JavaBridge, JavaFailuresBecomeExceptionsAndTheJvmGoesOn) {
    TOMEVA_REQUIRE_JVM();
    JavaClass sample = Sample();
    // Calls are wrapped in functions so that they run inside the try block below; a direct call in
    // the table would throw while the table is built.
    struct Case {
        std::function<void()> call;
        std::string fragment;
    };
    const Case cases[] = {
        {[&] { sample.CallStatic("boom"); }, "java.lang.IllegalStateException: boom from Java"},
        {[&] { sample.CallStatic("noSuchMethod"); }, "NoSuchMethodError"},
        {[&] { sample.CallStatic("add", {std::string("1"), std::string("2")}); }, "add(String, String)"},
        {[&] { sample.CallStatic("name"); }, "NoSuchMethodError"},  // an instance method, called statically
        {[&] { sample.CallStatic<int>("ratio"); }, "unsupported result type"},
        {[&] { sample.GetStatic<int>("missing"); }, "NoSuchFieldException"},
        {[&] { JavaClass::Find("com.orvel.NoSuchClass"); }, "com/orvel/NoSuchClass"},
        {[&] { sample.New({1, 2, 3}); }, "no public constructor"},
    };
    // Only JavaException is caught. Another exception type leaves the loop and fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const JavaException& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
    }
    // A Java exception left pending on the thread would spoil the next JNI call, so a normal call
    // after the eight failures shows that each was cleared.
    EXPECT_EQ(sample.CallStatic<int>("add", {1, 1}), 2);
}

TEST(JavaBridge, EmptyHandlesAreSilentAndReturnDefaults) {
    // Holds with or without a JVM: an empty class or object is "no Java here".
    LogCapture log;
    // A default-constructed class or object refers to nothing in Java, unlike a failed Find, which
    // throws.
    JavaClass none;
    JavaObject nothing;
    EXPECT_EQ(none.CallStatic<int>("add", {1, 2}), 0);
    EXPECT_EQ(none.CallStatic<std::string>("echo", {std::string("x")}), "");
    EXPECT_FALSE(none.New());
    EXPECT_EQ(nothing.Call<std::string>("name"), "");
    EXPECT_TRUE(log.Lines().empty());
}

TEST(JavaBridge, RunnablePlaysOnceOnTheJavaThreadThatRunsIt) {
    TOMEVA_REQUIRE_JVM();
    // The body writes both locals by reference from another thread, so they must outlive it. The
    // counter is atomic; the thread id is plain and is read only after the drain below.
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    JavaObject runnable = MakeRunnable([&] {
        ranOn = std::this_thread::get_id();
        ++runs;
    });
    ASSERT_TRUE(runnable);
    JavaObject activity = JavaClass::Find("com.orvel.tomeva.engine.TomevaPlayer").GetStatic<JavaObject>("currentActivity");
    ASSERT_TRUE(activity);
    activity.Call("runOnUiThread", {runnable});
    activity.Call("runOnUiThread", {runnable});  // a second run finds the body already played
    testing_support::DrainJavaUiThread();
    EXPECT_EQ(runs.load(), 1);
    // An id that was never set would differ as well, so it is the count of 1 above that proves the
    // body ran.
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

// A component that takes the Java message "Hello" and nothing else.
class Greeter : public Component {
public:
    std::vector<std::string> texts;
    void Awake() override {
        // The handler captures this, so it must not be called once the component is gone.
        // Registration names the component as owner, and a message for a destroyed one is dropped.
        JavaMessages::Register(this, "Hello", [this](const std::string& text) { texts.push_back(text); });
    }
    // Public and named like a message, but never registered: not reachable from Java.
    void Shout(const std::string& text) { texts.push_back("shout " + text); }
};

// Several tests name their node "Receiver", so a text or node left over from one could show up in
// the next. Resetting both before and after each test prevents that.
class JavaMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameLoop::ResetWorld();
        JavaMessages::Reset();
    }
    void TearDown() override {
        FrameLoop::ResetWorld();
        JavaMessages::Reset();
    }
    // Goes through Java, so it needs a JVM. Callers rely on the message being in the queue when
    // this returns.
    void Send(const std::string& node, const std::string& method, const std::string& text) {
        Script().CallStatic("sendFromThread", {node, method, text});
    }
};

TEST_F(JavaMessagesTest, DeliveredAtTheNextFrameTickToTheRegisteredHandlerOnly) {
    TOMEVA_REQUIRE_JVM();
    Node* node = Node::Create("Receiver");
    auto* greeter = node->AddComponent<Greeter>();
    Node* other = Node::Create("Other");
    // Registers the same "Hello" on another node, so only the node name can keep the message away
    // from it.
    auto* bystander = other->AddComponent<Greeter>();

    Send("Receiver", "Hello", "from java 你好");
    EXPECT_TRUE(greeter->texts.empty());  // queued, not delivered on the sending thread
    EXPECT_EQ(JavaMessages::QueuedCount(), 1u);
    FrameLoop::Step(1.0 / 30);
    EXPECT_EQ(greeter->texts, std::vector<std::string>{"from java 你好"});
    EXPECT_TRUE(bystander->texts.empty());

    // Nothing else is reachable by name; each miss is logged and dropped.
    LogCapture log;
    // Four different misses: a method never registered, an engine callback, an unknown node and an
    // empty node name. Each costs one warning, hence the 4 below.
    Send("Receiver", "Shout", "x");
    Send("Receiver", "Awake", "x");
    Send("Nobody", "Hello", "x");
    Send("", "Hello", "x");
    FrameLoop::Step(1.0 / 30);
    EXPECT_EQ(greeter->texts.size(), 1u);
    EXPECT_EQ(log.Texts(LogType::Warning).size(), 4u);
    EXPECT_TRUE(log.Contains("\"Nobody\""));
    EXPECT_TRUE(log.Contains("no component there takes it"));
    EXPECT_FALSE(log.Contains("x\n"));  // texts are never logged
}

TEST_F(JavaMessagesTest, DestroyedReceiverGetsNothing) {
    TOMEVA_REQUIRE_JVM();
    Node* node = Node::Create("Receiver");
    auto* greeter = node->AddComponent<Greeter>();
    // Queued while the receiver still exists. The handler is looked up at delivery, so destroying
    // the component before the frame is enough to stop it.
    Send("Receiver", "Hello", "late");
    // The raw pointer dangles after DestroyImmediate; the Ref can still be asked and then reads as
    // empty.
    Ref<Greeter> weak(greeter);
    DestroyImmediate(greeter);
    LogCapture log;
    FrameLoop::Step(1.0 / 30);
    EXPECT_FALSE(weak);
    EXPECT_TRUE(log.Contains("no component there takes it"));
}

TEST_F(JavaMessagesTest, LongTextsUpToTheBoundAndOverflowDropped) {
    TOMEVA_REQUIRE_JVM();
    Node* node = Node::Create("Receiver");
    auto* greeter = node->AddComponent<Greeter>();
    // The last argument is the full length of the text, prefix included, so this one arrives with
    // exactly 1 << 20 characters. The second is one byte over the bound and is dropped.
    Script().CallStatic("sendLong", {std::string("Receiver"), std::string("Hello"), std::string("{"), 1 << 20});
    Script().CallStatic("sendLong", {std::string("Receiver"), std::string("Hello"), std::string("big"),
                                     static_cast<int>(JavaMessages::kMaxTextBytes) + 1});
    // Capture starts after the sends, so the drop report must come from the frame step and not
    // from the send.
    LogCapture log;
    FrameLoop::Step(1.0 / 30);
    ASSERT_EQ(greeter->texts.size(), 1u);
    EXPECT_EQ(greeter->texts[0].size(), 1u << 20);
    EXPECT_TRUE(log.Contains("1 Java message(s) dropped"));

    // The queue takes kMaxQueued messages and the last 3 are dropped. The expected size has one
    // more, because the long text from above is still in the list.
    for (std::size_t i = 0; i < JavaMessages::kMaxQueued + 3; ++i) JavaMessages::Send("Receiver", "Hello", "n");
    log.Clear();
    FrameLoop::Step(1.0 / 30);
    EXPECT_EQ(greeter->texts.size(), 1u + JavaMessages::kMaxQueued);
    // Reads 3 and not 4: the count starts again after each report.
    EXPECT_TRUE(log.Contains("3 Java message(s) dropped"));
}

// Java strings are measured in UTF-16 units before they are copied; the bound itself is on the
// UTF-8 bytes, so a text of two-byte characters within the bound in units may still be too long.
TEST_F(JavaMessagesTest, LongJavaStringsAreMeasuredBeforeTheyAreCopied) {
    TOMEVA_REQUIRE_JVM();
    Node* node = Node::Create("Receiver");
    auto* greeter = node->AddComponent<Greeter>();
    const std::size_t max = JavaMessages::kMaxTextBytes;
    std::string umlauts(max, '\xBC');  // ü: one unit, two bytes
    // Lead bytes go to the even positions, which makes C3 BC pairs: four bytes are two characters
    // and two UTF-16 units.
    for (std::size_t i = 0; i < max; i += 2) umlauts[i] = '\xC3';
    struct Case {
        const char* what;
        std::string prefix;
        std::size_t units;
        bool delivered;
    };
    // With two-byte characters, max / 2 units fill the bound exactly. One unit more is still far
    // below the bound in units, but its bytes no longer fit.
    const Case cases[] = {
        {"ASCII at the bound", "a", max, true},
        {"ASCII one unit over", "a", max + 1, false},
        {"two-byte characters at the bound", umlauts, max / 2, true},
        {"two-byte characters one byte over", umlauts, max / 2 + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        greeter->texts.clear();
        Script().CallStatic("sendLong",
                            {std::string("Receiver"), std::string("Hello"), c.prefix, static_cast<int>(c.units)});
        LogCapture log;
        FrameLoop::Step(1.0 / 30);
        EXPECT_EQ(greeter->texts.size(), c.delivered ? 1u : 0u);
        // Checked both ways: a delivered text must leave no drop report. The capture is new in
        // each round, so an earlier report can't count.
        EXPECT_EQ(log.Contains("1 Java message(s) dropped"), !c.delivered);
    }
}

// Many long texts sent before one frame: what waits is bounded in bytes, not only in count.
TEST_F(JavaMessagesTest, WaitingTextIsBoundedInBytes) {
    Node* node = Node::Create("Receiver");
    auto* greeter = node->AddComponent<Greeter>();
    const std::string longest(JavaMessages::kMaxTextBytes, 'x');
    // Four more than the byte budget could hold, so some are sure to be dropped.
    const std::size_t sent = JavaMessages::kMaxQueuedBytes / JavaMessages::kMaxTextBytes + 4;
    for (std::size_t i = 0; i < sent; ++i) JavaMessages::Send("Receiver", "Hello", longest);
    // Must be read before the step, which empties the queue.
    std::size_t waiting = JavaMessages::QueuedCount();
    EXPECT_LE(waiting * JavaMessages::kMaxTextBytes, JavaMessages::kMaxQueuedBytes);
    // One text fewer than the plain quotient is accepted. If the quotient were 16, 20 would be
    // sent, 15 or 16 would wait, and 5 or 4 would be reported as dropped.
    EXPECT_GE(waiting + 1, JavaMessages::kMaxQueuedBytes / JavaMessages::kMaxTextBytes);

    LogCapture log;
    FrameLoop::Step(1.0 / 30);
    EXPECT_EQ(greeter->texts.size(), waiting);
    EXPECT_TRUE(log.Contains(std::to_string(sent - waiting) + " Java message(s) dropped"));

    // Delivery frees the budget for the next frame.
    greeter->texts.clear();
    JavaMessages::Send("Receiver", "Hello", longest);
    FrameLoop::Step(1.0 / 30);
    EXPECT_EQ(greeter->texts.size(), 1u);
}

TEST(Jvm, LibraryPathFromTheSettingThenJavaHomeThenTheBuildsJdk) {
    testing_support::TempDir home;
    // An empty file is enough, since the path is only looked up here and nothing is loaded.
    home.Write("lib/server/libjvm.so", "");
    const char* saved = std::getenv("JAVA_HOME");
    // Copied at once, because changing the environment may invalidate the pointer from getenv.
    // Afterwards that pointer only tells whether the variable was set.
    std::string savedHome = saved ? saved : "";
    // The comma operator clears JAVA_HOME first and then asks for the path, which gives the
    // fallback to compare with at the end.
    std::string builtIn = (unsetenv("JAVA_HOME"), Jvm::LibraryPath());

    setenv("JAVA_HOME", home.Str().c_str(), 1);
    EXPECT_EQ(Jvm::LibraryPath(), home.Str() + "/lib/server/libjvm.so");
    Jvm::SetLibraryPath("/opt/jdk/lib/server/libjvm.so");
    EXPECT_EQ(Jvm::LibraryPath(), "/opt/jdk/lib/server/libjvm.so");
    // An empty path takes the setting back. Otherwise it would hide JAVA_HOME in the next check
    // and stay in force for later tests.
    Jvm::SetLibraryPath("");
    setenv("JAVA_HOME", (home.Str() + "/missing").c_str(), 1);  // a JAVA_HOME without a JVM is passed over
    EXPECT_EQ(Jvm::LibraryPath(), builtIn);

    // An unset variable is unset again rather than set to empty.
    if (saved) setenv("JAVA_HOME", savedHome.c_str(), 1);
    else unsetenv("JAVA_HOME");
}

// A second start must throw and leave the running JVM as it was.
TEST(Jvm, OneJvmPerProcess) {
    TOMEVA_REQUIRE_JVM();
    EXPECT_TRUE(Jvm::IsRunning());
    EXPECT_THROW(Jvm::Start(), std::runtime_error);
    EXPECT_TRUE(Jvm::IsRunning());
}
