/*
 * Loads real test libraries from bytes and checks what the loader accepts, refuses and runs.
 * ReadModule fetches a built library, a test may patch its bytes, and Module::Load either returns
 * a handle or throws ModuleLoadError. From a handle the tests go on to types, methods and objects.
 * Much of the evidence comes from the modules themselves: they log from their static initialiser
 * and methods, so a LogCapture must exist before the load, and they set an environment variable
 * when they are unmapped.
 */
#include "engine/loader/Module.h"

#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/ErrorText.h"
#include "engine/loader/AbiFingerprint.h"
#include "engine/loader/Machine.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using engine::Module;
using engine::ModuleCallError;
using engine::ModuleLoadError;
using engine::ModuleLoadOptions;
using engine::ModuleStorage;
using testing_support::LogCapture;
using testing_support::TempDir;

// A target maps to a file name, so "loader_good" reads libloader_good.so in the module directory.
// A file that can't be opened marks the test as failed but doesn't stop it, and the caller goes on
// with what was read.
std::string ReadModule(const std::string& target) {
    std::ifstream in(std::string(TOMEVA_TEST_MODULE_DIR) + "/lib" + target + ".so", std::ios::binary);
    EXPECT_TRUE(in) << target;
    return {std::istreambuf_iterator<char>(in), {}};
}

// The message of the ModuleLoadError that loading `bytes` throws ("" when it loads).
std::string LoadError(const std::string& bytes) {
    try {
        // The returned handle is dropped at once, since just the error matters here. Exceptions of
        // other types pass through and fail the test.
        Module::Load(bytes, {.name = "HotFix"});
    } catch (const ModuleLoadError& e) {
        return e.what();
    }
    return "";
}

// The good module's code, run through the types and methods it lists.
void StartAndLetGo(const Module& module) {
    const auto* start = module.GetType("StartHotFix");
    // A failed ASSERT leaves this helper but not the test that called it, which goes on with its
    // own checks.
    ASSERT_NE(start, nullptr);
    ASSERT_NE(start->GetMethod("Start"), nullptr);
    start->GetMethod("Start")->Invoke();
    const auto* main = module.GetType("HotFixMain");
    ASSERT_NE(main, nullptr);
    // The object dies at the end of this function, which writes the "destroyed" line the caller
    // looks for. Calling LetGo twice on the same object gives calls=2 with instances=1.
    auto instance = main->CreateInstance();
    main->GetMethod("LetGo")->Invoke(instance);
    main->GetMethod("LetGo")->Invoke(instance);
}

TEST(ModuleLoad, EveryStorageRunsTheModuleFromAPrivateCopyAndLeavesNothingBehind) {
    struct Case {
        ModuleStorage storage;
        std::string fromFragment;  // where the module saw itself mapped from
        std::string modes;         // the file's and its folder's modes, seen from its initialiser
    };
    const Case cases[] = {
        {ModuleStorage::Auto, "from=/proc/self/fd/", "mode=500"},  // nameless, read-only
        {ModuleStorage::MemoryFile, "from=/proc/self/fd/", ""},
        {ModuleStorage::PrivateFile, "/tomeva-module-", "mode=700 dir-mode=700"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.storage));
        TempDir tmp;
        const char* oldTmp = std::getenv("TMPDIR");
        // The value is copied because the setenv below may invalidate the pointer from getenv. The
        // pointer is kept just to tell an unset variable from a set one.
        std::string savedTmp = oldTmp ? oldTmp : "";
        ::setenv("TMPDIR", tmp.Str().c_str(), 1);
        LogCapture log;
        auto module = Module::Load(ReadModule("loader_good"), {.storage = c.storage, .name = "HotFix"});
        // Restored before the first ASSERT, which could return early and leave TMPDIR naming a
        // folder that TempDir has removed. A variable that was unset is unset again, not set to an
        // empty value.
        oldTmp ? ::setenv("TMPDIR", savedTmp.c_str(), 1) : ::unsetenv("TMPDIR");

        EXPECT_EQ(module->Fingerprint(), engine::RunningAbiFingerprint());
        EXPECT_EQ(module->TypeNames(), (std::vector<std::string>{"HotFixMain", "StartHotFix"}));
        StartAndLetGo(*module);
        const auto texts = log.Texts();
        ASSERT_GE(texts.size(), 4u);
        // The static initialiser logs while the library is being mapped, before Start or LetGo can
        // run, so its line comes first.
        EXPECT_NE(texts[0].find("good module initialised generation=1"), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find(c.fromFragment), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find(c.modes), std::string::npos) << texts[0];
        EXPECT_TRUE(log.Contains("StartHotFix.Start generation=1 starts=1"));
        EXPECT_TRUE(log.Contains("HotFixMain.LetGo generation=1 instances=1 calls=2"));
        EXPECT_TRUE(log.Contains("HotFixMain destroyed generation=1"));
        // The private file and its folder are gone once the library is mapped.
        EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
    }
}

TEST(ModuleLoad, BadBytesAreRefusedBeforeAnyCodeRuns) {
    const std::string good = ReadModule("loader_good");
    // Makes sure the cuts and patches below work on a real library. The 32-byte cut, for example,
    // ends inside the 64-byte ELF header.
    ASSERT_GT(good.size(), 4096u);
    const std::string fingerprint = engine::RunningAbiFingerprint();
    // The stamp is stored as plain text in the library, so searching for the running fingerprint
    // gives the offset that the last two cases patch.
    const auto noteAt = good.find(fingerprint);
    ASSERT_NE(noteAt, std::string::npos);

    // A module of the other machine this project builds for: the header names the machine.
    const bool onArm = engine::RunningMachine().elfMachine == EM_AARCH64;
    const std::string here = onArm ? "aarch64 (ELF machine 183)" : "x86_64 (ELF machine 62)";
    // Copies the good module and changes just its class and machine. e_machine has the same offset
    // in 32-bit and 64-bit ELF headers, so the Elf64_Ehdr offset also serves the 32-bit arm case.
    auto withMachine = [&](std::uint16_t machine, unsigned char elfClass) {
        auto b = good;
        b[EI_CLASS] = static_cast<char>(elfClass);
        std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_machine), &machine, 2);
        return b;
    };
    struct Case {
        const char* what;
        // A function, so that each case builds its bytes from a fresh copy of the good module when
        // it runs.
        std::function<std::string()> bytes;
        std::string error;
    };
    // Each error is a fragment of the full message. In the "32-bit class" case the machine number
    // stays that of the player, so the message must add "32-bit" to show a difference: on x86_64
    // it reads "it is 32-bit x86_64 (ELF machine 62), this player runs x86_64 (ELF machine 62)".
    // For 32-bit arm the machine alone already tells them apart.
    const Case cases[] = {
        {"empty", [] { return std::string(); }, "no bytes"},
        {"text", [] { return std::string("HotFix bytes that are not a library"); }, "not a shared library"},
        {"ELF magic only", [&] { return good.substr(0, 32); }, "ELF header cut off"},
        {"cut in the middle", [&] { return good.substr(0, good.size() / 2); }, "truncated"},
        {"last bytes lost", [&] { return good.substr(0, good.size() - 16); }, "section headers cut off"},
        {"32-bit class", [&] { auto b = good; b[EI_CLASS] = ELFCLASS32; return b; },
         "built for another machine: it is 32-bit " + here + ", this player runs " + here},
        {"the other 64-bit machine", [&] { return withMachine(onArm ? EM_X86_64 : EM_AARCH64, ELFCLASS64); },
         std::string("built for another machine: it is ") + (onArm ? "x86_64 (ELF machine 62)" : "aarch64 (ELF machine 183)") +
             ", this player runs " + here + " (publish a module built for " + (onArm ? "arm64-v8a" : "x86_64") + ")"},
        {"32-bit arm", [&] { return withMachine(EM_ARM, ELFCLASS32); }, "it is arm (ELF machine 40), this player runs " + here},
        {"a machine without a name here", [&] { return withMachine(EM_RISCV, ELFCLASS64); },
         "it is ELF machine 243, this player runs " + here},
        {"an executable", [&] {
             // Class and machine stay right, so the file type is what gets this one refused.
             auto b = good;
             std::uint16_t type = ET_EXEC;
             std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_type), &type, 2);
             return b;
         }, "not a shared library"},
        {"program headers beyond the end", [&] {
             auto b = good;
             // The table starts inside the file, but a 64-bit program header takes 56 bytes and
             // just 8 are left, so the first entry already runs past the end.
             std::uint64_t off = good.size() - 8;
             std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_phoff), &off, 8);
             return b;
         }, "program headers cut off"},
        {"fingerprint not hex", [&] { auto b = good; b[noteAt] = 'Z'; return b; }, "malformed ABI fingerprint"},
        {"fingerprint of another build", [&] {
             auto b = good;
             // Swaps one hex digit for a different one, '0' for '1' and anything else for '0'. The
             // stamp stays well formed and so reaches the comparison, unlike the 'Z' above.
             b[noteAt] = b[noteAt] == '0' ? '1' : '0';
             return b;
         }, "built against ABI fingerprint"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second LoadError is evaluated just when the check fails, to show the message that
        // came instead.
        EXPECT_NE(LoadError(c.bytes()).find(c.error), std::string::npos) << LoadError(c.bytes());
    }
    // The good module logs "initialised" from its static initialiser, so a missing line shows that
    // none of the patched copies got as far as running code.
    EXPECT_FALSE(log.Contains("initialised")) << "a refused module ran its static initialiser";
}

TEST(ModuleLoad, BuiltModulesThatAreNotUsableSayWhy) {
    struct Case {
        const char* target;
        const char* error;
    };
    const Case cases[] = {
        {"loader_foreign", "built against ABI fingerprint 0123456789abcdef"},
        {"loader_unstamped", "carries no ABI fingerprint"},
        {"loader_no_entry", "exports no TomevaModuleEntry"},
        {"loader_duplicate_type", "lists the type HotFixMain twice"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string error = LoadError(ReadModule(c.target));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // rfind with position 0 matches at the very start and nowhere else. The message must open
        // with the name given in the load options, so a log tells which module was refused.
        EXPECT_EQ(error.rfind("module HotFix ", 0), 0u) << error;
    }
    // The foreign and the unstamped module hold the good module's initialiser; neither ran it.
    EXPECT_FALSE(log.Contains("initialised")) << "a refused module ran its static initialiser";
}

TEST(ModuleLoad, AnEntryWithoutTypesLoadsAndFindsNothing) {
    // This module's table has a null type pointer and a count of 0. That is a valid load, unlike a
    // library without an entry function, which is refused.
    auto module = Module::Load(ReadModule("loader_empty_entry"));
    EXPECT_TRUE(module->TypeNames().empty());
    EXPECT_EQ(module->GetType("HotFixMain"), nullptr);
}

TEST(ModuleLookup, MissingNamesAndMismatchedCallsAreReportedNotRun) {
    LogCapture log;
    auto module = Module::Load(ReadModule("loader_good"));
    const auto* main = module->GetType("HotFixMain");
    const auto* start = module->GetType("StartHotFix");
    ASSERT_TRUE(main && start);
    EXPECT_EQ(module->GetType("hotfixmain"), nullptr);  // names are case-sensitive
    EXPECT_EQ(module->GetType(""), nullptr);
    EXPECT_EQ(main->GetMethod("Start"), nullptr);
    EXPECT_EQ(start->GetMethod("LetGo"), nullptr);
    EXPECT_TRUE(main->CanCreate());
    // StartHotFix is declared with DeclareStaticType, so it has no way to make an object and
    // CreateInstance below must throw.
    EXPECT_FALSE(start->CanCreate());
    EXPECT_FALSE(main->GetMethod("LetGo")->IsStatic());
    EXPECT_TRUE(start->GetMethod("Start")->IsStatic());

    EXPECT_THROW(main->GetMethod("LetGo")->Invoke(), ModuleCallError);
    EXPECT_THROW(start->CreateInstance(), ModuleCallError);
    // A default-constructed ModuleObject holds no instance, and passing it must fail just like
    // passing none.
    engine::ModuleObject empty;
    EXPECT_THROW(main->GetMethod("LetGo")->Invoke(empty), ModuleCallError);
    // An object of one module's type is not an object of the same-named type of another copy.
    auto other = Module::Load(ReadModule("loader_good"));
    auto foreignObject = other->GetType("HotFixMain")->CreateInstance();
    // Both copies come from the same bytes and use the same type names, so neither name nor
    // content can tell the objects apart. The check has to go by the loaded copy that made them.
    EXPECT_THROW(main->GetMethod("LetGo")->Invoke(foreignObject), ModuleCallError);
    EXPECT_FALSE(log.Contains("LetGo")) << "a mismatched call ran module code";
}

TEST(ModuleInvoke, ExceptionsReachTheCallerWithKindMessageAndTrace) {
    auto module = Module::Load(ReadModule("loader_throwing"));
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* text;  // the first line of the error text
    };
    // The expected text names the type that was thrown, not its base: ConfigMissing derives from
    // std::runtime_error but must be reported under its own name.
    const Case cases[] = {
        {"instance method",
         [&] {
             auto main = module->GetType("HotFixMain")->CreateInstance();
             module->GetType("HotFixMain")->GetMethod("LetGo")->Invoke(main);
         },
         "hotfix::ConfigMissing: config.json missing\n"},
        {"static method", [&] { module->GetType("StartHotFix")->GetMethod("Start")->Invoke(); },
         "std::out_of_range: stage 9 is out of range\n"},
        {"constructor", [&] { module->GetType("BrokenCtor")->CreateInstance(); },
         "std::runtime_error: constructor failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int attempt = 0; attempt < 2; ++attempt) {  // the module stays usable after a throw
            // Starts empty on each attempt, so a call that throws nothing fails the prefix check
            // below instead of passing on the text of the attempt before.
            std::string text;
            try {
                c.call();
            } catch (...) {
                // Has to run inside the handler, because the exception is current just until the
                // handler ends.
                text = engine::DescribeCurrentException();
            }
            // The expected text ends in a line feed, so the first line must match in full and not
            // merely begin the same way.
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
            // Call traces depend on the running build or platform, so they are required just where
            // tracing reports itself active.
            if (engine::IsThrowTraceActive()) {
                EXPECT_NE(text.find("  at "), std::string::npos) << "no call trace in: " << text;
            }
        }
    }
}

TEST(ModuleCopies, EachLoadIsAnIndependentCopyAndTheHandleDecidesWhichRuns) {
    LogCapture log;
    const std::string older = ReadModule("loader_good");
    auto first = Module::Load(older);
    auto again = Module::Load(older);  // the very same bytes
    auto newer = Module::Load(ReadModule("loader_good_next"));
    // Looks the method up through the given handle each time, so the handle alone decides which
    // copy runs.
    auto start = [](const std::shared_ptr<Module>& m) { m->GetType("StartHotFix")->GetMethod("Start")->Invoke(); };
    start(first);
    start(first);
    start(again);
    start(newer);
    start(first);
    const auto texts = log.Texts();
    // Three loads give three initialiser lines and the five Start calls give the other five.
    ASSERT_EQ(texts.size(), 8u);
    // Each copy ran its own static initialiser.
    EXPECT_NE(texts[0].find("initialised generation=1"), std::string::npos);
    EXPECT_NE(texts[1].find("initialised generation=1"), std::string::npos);
    EXPECT_NE(texts[2].find("initialised generation=2"), std::string::npos);
    // Compares the order as well as the text. The first copy counts 1, 2 and, after both other
    // copies have run, 3, so its static counter is shared with neither of them.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 3, texts.end()),
              (std::vector<std::string>{
                  "StartHotFix.Start generation=1 starts=1",
                  "StartHotFix.Start generation=1 starts=2",
                  "StartHotFix.Start generation=1 starts=1",  // the same bytes again: its own static state
                  "StartHotFix.Start generation=2 starts=1",
                  "StartHotFix.Start generation=1 starts=3",  // the older copy keeps running its code
              }));
}

TEST(ModuleLifetime, KeptLoadedByDefaultOtherwiseUnmappedAfterTheLastObject) {
    LogCapture log;
    ::unsetenv("TOMEVA_TEST_MODULE_FINALISED");
    // Drops the sole handle at once. The module's finaliser would set the variable if this
    // unmapped the library.
    Module::Load(ReadModule("loader_good")).reset();
    EXPECT_EQ(std::getenv("TOMEVA_TEST_MODULE_FINALISED"), nullptr) << "a kept module was unmapped";

    auto module = Module::Load(ReadModule("loader_good_next"), {.keepLoaded = false, .name = "HotFix"});
    const auto* main = module->GetType("HotFixMain");
    // Both pointers lead into data owned by the module. They stay usable after the handle is reset
    // below because the instance still holds the module.
    const auto* letGo = main->GetMethod("LetGo");
    auto instance = main->CreateInstance();
    module.reset();
    letGo->Invoke(instance);  // the object keeps its module (and its types) alive
    EXPECT_TRUE(log.Contains("HotFixMain.LetGo generation=2"));
    EXPECT_EQ(std::getenv("TOMEVA_TEST_MODULE_FINALISED"), nullptr);
    // Replacing the object destroys the instance first, which needs the module's code for its
    // destructor and log line. Then the last hold on the module goes and the library is unmapped,
    // which runs its finaliser.
    instance = engine::ModuleObject();
    EXPECT_TRUE(log.Contains("HotFixMain destroyed generation=2"));
    ASSERT_NE(std::getenv("TOMEVA_TEST_MODULE_FINALISED"), nullptr);
    // The finaliser writes its generation, so "2" shows that the newer module was unmapped and not
    // the kept one of generation 1.
    EXPECT_STREQ(std::getenv("TOMEVA_TEST_MODULE_FINALISED"), "2");
}

}  // namespace
