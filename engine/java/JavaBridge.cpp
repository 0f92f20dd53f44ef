// The JNI side of the Java bridge. jni.h stays in this file; the public headers only see opaque
// global references.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/java/JavaMessages.h"
#include "engine/java/JavaObject.h"
#include "engine/java/JavaRunnable.h"
#include "engine/java/Jvm.h"
#include "engine/text/Utf.h"

#if TOMEVA_HAVE_JNI
#include <jni.h>
#else
using jobject = void*;
#endif

namespace engine::java {

namespace detail {
// A JNI global reference, deleted with the last handle while the JVM is there.
struct GlobalRef {
    // Set by MakeGlobal and owned here. Copies of a handle share this struct through a shared_ptr,
    // so the reference is deleted once, with the last of them.
    jobject object = nullptr;
    ~GlobalRef();
};
}  // namespace detail

// Friend access to the handles' references.
struct Access {
    // The result is borrowed: it stays valid only while some handle holds the reference. An empty
    // handle gives null, which passes for Java null as an argument and for "nothing to call" as a
    // target.
    static jobject Object(const JavaObject& o) { return o.ref_ ? o.ref_->object : nullptr; }
    static jobject Class(const JavaClass& c) { return c.ref_ ? c.ref_->object : nullptr; }
    static JavaObject MakeObject(std::shared_ptr<detail::GlobalRef> ref) {
        JavaObject o;
        o.ref_ = std::move(ref);
        return o;
    }
    // The name is kept as the caller gave it, so Name() can return a reference to it without a JNI
    // call.
    static JavaClass MakeClass(std::shared_ptr<detail::GlobalRef> ref, std::string name) {
        JavaClass c;
        c.ref_ = std::move(ref);
        c.name_ = std::make_shared<const std::string>(std::move(name));
        return c;
    }
};

namespace {

// While these are empty, the paths are worked out anew on each call. Start reads both, so a path
// set after it does not change the running VM.
std::string g_libraryPath;
std::string g_bridgeClassPath;

// True for whatever stat can reach, a folder of classes as well as a jar. An empty path counts as
// missing, which lets Start refuse an unknown bridge path with the same test.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// The first source that answers wins: the path that was set, then JAVA_HOME, then the built-in
// default. Only JAVA_HOME is checked on disk, so a Java home laid out differently falls through to
// the default; a wrong path from the other two shows up when Start tries to load it.
std::string Jvm::LibraryPath() {
    if (!g_libraryPath.empty()) return g_libraryPath;
    if (const char* home = std::getenv("JAVA_HOME"); home && *home) {
        std::string path = std::string(home) + "/lib/server/libjvm.so";
        if (FileExists(path)) return path;
    }
#ifdef TOMEVA_DEFAULT_LIBJVM
    return TOMEVA_DEFAULT_LIBJVM;
#else
    return "";
#endif
}
void Jvm::SetLibraryPath(std::string path) { g_libraryPath = std::move(path); }

namespace {

// The bridge jar beside this libtomeva: the first of TOMEVA_BRIDGE_JAR_PLACES (paths relative to
// the library's folder, ':'-separated) that exists.
std::string BridgeJarBesideLibrary() {
#ifdef TOMEVA_BRIDGE_JAR_PLACES
    // dladdr maps the address of a function in this library to the file it was loaded from, so the
    // jar is found wherever the library was installed.
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&BridgeJarBesideLibrary), &info) || !info.dli_fname) return "";
    std::string folder = info.dli_fname;
    // With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is erased.
    folder.erase(folder.rfind('/') + 1);  // "" for a bare name: relative to the working folder
    std::string_view places = TOMEVA_BRIDGE_JAR_PLACES;
    while (!places.empty()) {
        // For "a.jar:b/c.jar" end is 5: the first pass tries "a.jar" and leaves "b/c.jar". On that
        // last entry end is npos, so substr takes all that is left and places becomes empty, which
        // ends the loop.
        std::size_t end = places.find(':');
        std::string path = folder + std::string(places.substr(0, end));
        if (FileExists(path)) return path;
        places = end == std::string_view::npos ? std::string_view() : places.substr(end + 1);
    }
#endif
    return "";
}

}  // namespace

std::string Jvm::BridgeClassPath() {
    if (!g_bridgeClassPath.empty()) return g_bridgeClassPath;
    return BridgeJarBesideLibrary();
}
void Jvm::SetBridgeClassPath(std::string path) { g_bridgeClassPath = std::move(path); }

// ---------------------------------------------------------------------------------------------
// Value conversions (no JNI needed)

template <>
void JavaValue::As<void>() const {}

// Conversions do not throw on a mismatch: an object, an empty value or text that is not a number
// gives 0.
template <>
int JavaValue::As<int>() const {
    if (auto* i = std::get_if<int>(&v)) return *i;
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (auto* s = std::get_if<std::string>(&v)) {
        int out = 0;
        // The whole text must be a number that fits an int. For "12ab" from_chars succeeds with 12
        // but stops at the 'a', so the comparison with the end turns it into 0. A leading space or
        // '+' and an overflowing number give 0 too.
        auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
        return ec == std::errc() && end == s->data() + s->size() ? out : 0;
    }
    return 0;
}

// Text is true in two spellings only, so the string "1" is false although the number 1 is true.
template <>
bool JavaValue::As<bool>() const {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    if (auto* i = std::get_if<int>(&v)) return *i != 0;
    if (auto* s = std::get_if<std::string>(&v)) return *s == "true" || *s == "True";
    return false;
}

// A bool is written in lower case, which As<bool> reads back. An object gives "" here; its
// toString is not called.
template <>
std::string JavaValue::As<std::string>() const {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<int>(&v)) return std::to_string(*i);
    if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    return "";
}

// ---------------------------------------------------------------------------------------------
// Runnables: bodies waiting for their Java thread

namespace {

// Guards the map and the counter below. It is held for short map operations only, not while a body
// runs.
std::mutex g_runnableMutex;
// An entry lives from MakeRunnable until its first run, which takes it out, so a body runs at most
// once however often Java calls the Runnable.
std::map<std::int64_t, std::function<void()>> g_runnables;
// Ids only rise, so a Runnable that was already played cannot hit the body of a later one.
std::int64_t g_nextRunnable = 1;

// Reached from Java through NativeRunRunnable, on the thread that Java chose. A build without JNI
// has no caller, hence maybe_unused.
[[maybe_unused]] void RunRunnable(std::int64_t id) {
    std::function<void()> body;
    {
        std::lock_guard lock(g_runnableMutex);
        auto it = g_runnables.find(id);
        if (it == g_runnables.end()) return;  // already played
        // The body is moved out and called after the lock is released. It may call MakeRunnable
        // itself, which takes the same non-recursive mutex and would deadlock if it were still
        // held.
        body = std::move(it->second);
        g_runnables.erase(it);
    }
    // The caller is a Java frame, and a C++ exception must not unwind through the VM, so a failing
    // body is logged and ends here.
    try {
        body();
    } catch (const std::exception& e) {
        Log::Error(std::string("Java runnable: ") + e.what());
    } catch (...) {
        Log::Error("Java runnable: unknown exception");
    }
}

}  // namespace

#if TOMEVA_HAVE_JNI

namespace {

// Null means there is no Java: Env() then gives null and the public calls return empty values.
// Start and Attach set it, and InitialiseOrForget clears it again if the setup fails.
JavaVM* g_vm = nullptr;
// Once this is set, handles and ending threads make no more JNI calls, since the VM may be going
// down. It is atomic because threads other than the exiting one read it.
std::atomic<bool> g_exiting{false};

// Classes and methods of java.lang and java.lang.reflect the calls use.
struct Reflection {
    // The classes here are global references, because local ones would die with the frame of
    // Initialise. Method ids are not references and stay valid while their class is loaded.
    // Initialise fills the struct once; after that it is only read, from whatever thread makes a
    // call.
    jclass classClass, stringClass, methodClass, constructorClass, fieldClass;
    jmethodID getMethods, getConstructors, getField, getName, isPrimitive;
    jmethodID methodGetName, methodGetParameterTypes, methodGetReturnType, methodGetModifiers;
    jmethodID ctorGetParameterTypes, fieldGetType, fieldGetModifiers, objectToString;
    // The class objects of the primitives (int.class and so on). Reflection reports parameter and
    // return types as these, so comparing with them tells which JNI call and which jvalue member
    // to use.
    jclass intType, boolType, voidType, longType, shortType, byteType, charType;
    jclass runnableClass;
    jmethodID runnableCtor;
};
Reflection R{};

// The JNI environment of this thread, attaching it (and detaching at thread exit) when needed.
struct ThreadAttachment {
    // True only if Env() attached this thread. A thread that Java started, or that created the VM,
    // must not be detached here, because its attachment belongs to the VM.
    bool attached = false;
    ~ThreadAttachment() {
        if (attached && g_vm && !g_exiting) g_vm->DetachCurrentThread();
    }
};
thread_local ThreadAttachment t_attachment;

// GetEnv comes first because it answers for a thread that is attached already; only a thread
// unknown to the VM is attached. A JNIEnv belongs to one thread, so it is asked for at each call
// and not stored.
JNIEnv* Env() {
    if (!g_vm) return nullptr;
    JNIEnv* env = nullptr;
    if (g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) return env;
    if (g_vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
    t_attachment.attached = true;
    return env;
}

void ThrowIfPending(JNIEnv* env);

// Local references made during one call are freed with its frame. A frame that cannot be pushed
// (the VM is out of memory) throws, so the call stops there and nothing pops a frame it never had.
struct LocalFrame {
    JNIEnv* env;
    explicit LocalFrame(JNIEnv* e) : env(e) {
        // A failed push normally leaves an OutOfMemoryError pending, which ThrowIfPending reports
        // with its own text. The throw after it covers a failure with nothing pending, so the
        // constructor cannot return without a frame.
        if (env->PushLocalFrame(64) == 0) return;
        ThrowIfPending(env);
        throw JavaException("java.lang.OutOfMemoryError: no room for a frame of local references");
    }
    // Null means that no local reference outlives the frame. A result must be a C++ value or a
    // global reference before its function returns.
    ~LocalFrame() { env->PopLocalFrame(nullptr); }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;
};

// Goes through UTF-16 because JNI's own UTF calls use a modified UTF-8, which writes U+0000 and
// characters beyond U+FFFF differently. A null string gives "".
std::string ToUtf8(JNIEnv* env, jstring s) {
    if (!s) return "";
    jsize n = env->GetStringLength(s);
    std::u16string units(static_cast<std::size_t>(n), u'\0');
    env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(units.data()));
    return Utf16ToUtf8(units);
}

// The counterpart of ToUtf8, by way of UTF-16 for the same reason. The result is a local
// reference, so the caller needs an open LocalFrame or another owner for it.
jstring ToJava(JNIEnv* env, const std::string& s) {
    std::u16string units = Utf8ToUtf16(s);
    jstring out = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    ThrowIfPending(env);
    return out;
}

// A pending Java exception becomes a JavaException.
void ThrowIfPending(JNIEnv* env) {
    if (!env->ExceptionCheck()) return;
    jthrowable error = env->ExceptionOccurred();
    // Cleared before toString is called, because JNI permits hardly any call while an exception is
    // pending.
    env->ExceptionClear();
    std::string text = "java exception";
    if (error) {
        auto s = static_cast<jstring>(env->CallObjectMethod(error, R.objectToString));
        // toString can throw as well. That second exception is dropped and the general text stays,
        // so the first failure is still reported.
        if (env->ExceptionCheck()) env->ExceptionClear();
        else text = ToUtf8(env, s);
    }
    throw JavaException(text);
}

// Reflection calls, each checked for a pending exception as JNI requires.
jobject CallObject(JNIEnv* env, jobject target, jmethodID method) {
    jobject r = env->CallObjectMethod(target, method);
    ThrowIfPending(env);
    return r;
}
jint CallInt(JNIEnv* env, jobject target, jmethodID method) {
    jint r = env->CallIntMethod(target, method);
    ThrowIfPending(env);
    return r;
}
bool CallBool(JNIEnv* env, jobject target, jmethodID method) {
    jboolean r = env->CallBooleanMethod(target, method);
    ThrowIfPending(env);
    return r != JNI_FALSE;
}

// Java null becomes a null pointer and so an empty handle, not a handle that holds null. The local
// reference still belongs to the caller's frame.
std::shared_ptr<detail::GlobalRef> MakeGlobal(JNIEnv* env, jobject local) {
    if (!local) return nullptr;
    // The owner is allocated before the global reference is made, so a failed allocation leaves no
    // reference behind.
    auto ref = std::make_shared<detail::GlobalRef>();
    ref->object = env->NewGlobalRef(local);
    return ref;
}

// Takes the slashed form of a name, as in "java/lang/Class". The reference is kept for the life of
// the process.
jclass GlobalClass(JNIEnv* env, const char* name) {
    jclass local = env->FindClass(name);
    ThrowIfPending(env);
    return static_cast<jclass>(env->NewGlobalRef(local));
}

// FindClass cannot look up a primitive, but each box class holds its primitive in the static field
// TYPE: java/lang/Integer gives int.class.
jclass PrimitiveType(JNIEnv* env, const char* boxName) {
    jclass box = env->FindClass(boxName);
    ThrowIfPending(env);
    jfieldID type = env->GetStaticFieldID(box, "TYPE", "Ljava/lang/Class;");
    ThrowIfPending(env);
    return static_cast<jclass>(env->NewGlobalRef(env->GetStaticObjectField(box, type)));
}

// Called by Java on its own thread. Without a node or a method there is no address, so the message
// is ignored and not counted as dropped; a null text is sent as "".
void NativeSendMessage(JNIEnv* env, jclass, jstring node, jstring method, jstring text) {
    if (!node || !method) return;
    // Every UTF-16 unit takes at least one UTF-8 byte, so strings longer in units than the
    // message bounds are refused before they are copied out of Java.
    const auto units = [env](jstring s) { return s ? static_cast<std::size_t>(env->GetStringLength(s)) : 0; };
    const std::size_t textUnits = units(text);
    // This is an early filter and not an exact measure: one unit can grow to three bytes in UTF-8,
    // so a text that passes here may still exceed a bound given in bytes.
    if (textUnits > JavaMessages::kMaxTextBytes ||
        units(node) + units(method) + textUnits > JavaMessages::kMaxQueuedBytes) {
        JavaMessages::CountDropped();
        return;
    }
    JavaMessages::Send(ToUtf8(env, node), ToUtf8(env, method), ToUtf8(env, text));
}

void NativeRunRunnable(JNIEnv*, jclass, jlong id) { RunRunnable(id); }

// The java.lang lookups come before the bridge's own classes, because reporting a Java exception
// needs objectToString. Whatever this throws reaches InitialiseOrForget, which then gives up the
// VM.
void Initialise(JNIEnv* env) {
    LocalFrame frame(env);
    R.classClass = GlobalClass(env, "java/lang/Class");
    R.stringClass = GlobalClass(env, "java/lang/String");
    R.methodClass = GlobalClass(env, "java/lang/reflect/Method");
    R.constructorClass = GlobalClass(env, "java/lang/reflect/Constructor");
    R.fieldClass = GlobalClass(env, "java/lang/reflect/Field");
    R.getMethods = env->GetMethodID(R.classClass, "getMethods", "()[Ljava/lang/reflect/Method;");
    R.getConstructors = env->GetMethodID(R.classClass, "getConstructors", "()[Ljava/lang/reflect/Constructor;");
    R.getField = env->GetMethodID(R.classClass, "getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
    R.getName = env->GetMethodID(R.classClass, "getName", "()Ljava/lang/String;");
    R.isPrimitive = env->GetMethodID(R.classClass, "isPrimitive", "()Z");
    R.methodGetName = env->GetMethodID(R.methodClass, "getName", "()Ljava/lang/String;");
    R.methodGetParameterTypes = env->GetMethodID(R.methodClass, "getParameterTypes", "()[Ljava/lang/Class;");
    R.methodGetReturnType = env->GetMethodID(R.methodClass, "getReturnType", "()Ljava/lang/Class;");
    R.methodGetModifiers = env->GetMethodID(R.methodClass, "getModifiers", "()I");
    R.ctorGetParameterTypes = env->GetMethodID(R.constructorClass, "getParameterTypes", "()[Ljava/lang/Class;");
    R.fieldGetType = env->GetMethodID(R.fieldClass, "getType", "()Ljava/lang/Class;");
    R.fieldGetModifiers = env->GetMethodID(R.fieldClass, "getModifiers", "()I");
    jclass objectClass = env->FindClass("java/lang/Object");
    R.objectToString = env->GetMethodID(objectClass, "toString", "()Ljava/lang/String;");
    ThrowIfPending(env);
    R.intType = PrimitiveType(env, "java/lang/Integer");
    R.boolType = PrimitiveType(env, "java/lang/Boolean");
    R.voidType = PrimitiveType(env, "java/lang/Void");
    R.longType = PrimitiveType(env, "java/lang/Long");
    R.shortType = PrimitiveType(env, "java/lang/Short");
    R.byteType = PrimitiveType(env, "java/lang/Byte");
    R.charType = PrimitiveType(env, "java/lang/Character");

    jclass player = env->FindClass("com/orvel/tomeva/engine/TomevaPlayer");
    // A missing class is told apart from other Java errors, so that the message can name the class
    // path to mend instead of a bare NoClassDefFoundError.
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        // Start has checked that the bridge path exists, but a VM handed to Attach has not been
        // through that check, so the path can be empty here.
        throw std::runtime_error("the JVM has no com.orvel.tomeva.engine.TomevaPlayer: put " +
                                 (Jvm::BridgeClassPath().empty() ? std::string("the bridge jar") : Jvm::BridgeClassPath()) +
                                 " on its class path");
    }
    // Name and signature must match the native method declared in Java exactly. If they do not,
    // RegisterNatives raises NoSuchMethodError, which the check below turns into a JavaException.
    // The casts are there because the JNI struct takes non-const char pointers.
    JNINativeMethod send{const_cast<char*>("SendMessage"),
                         const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
                         reinterpret_cast<void*>(&NativeSendMessage)};
    env->RegisterNatives(player, &send, 1);
    ThrowIfPending(env);
    R.runnableClass = GlobalClass(env, "com/orvel/tomeva/engine/NativeRunnable");
    // The constructor takes the id as a Java long; runNative hands the same id back to find the
    // body.
    R.runnableCtor = env->GetMethodID(R.runnableClass, "<init>", "(J)V");
    JNINativeMethod run{const_cast<char*>("runNative"), const_cast<char*>("(J)V"),
                        reinterpret_cast<void*>(&NativeRunRunnable)};
    env->RegisterNatives(R.runnableClass, &run, 1);
    ThrowIfPending(env);
    // Exit handlers and static destructors run in reverse order of their registration. A static
    // handle constructed before this line is therefore destroyed after the flag is set and makes
    // no JNI call.
    std::atexit([] { g_exiting = true; });  // handles still held at exit are left to the JVM
}

// ---- choosing a method by name and argument types

bool Fits(JNIEnv* env, jclass param, const JavaArg& arg) {
    // A string fits a parameter of type String and also its supertypes, such as Object or
    // CharSequence.
    if (std::holds_alternative<std::string>(arg)) return env->IsAssignableFrom(R.stringClass, param);
    // Numbers and booleans must match exactly: an int fits neither long nor Integer. Arguments
    // relies on this, since it fills the jvalue member by the C++ type alone.
    if (std::holds_alternative<int>(arg)) return env->IsSameObject(param, R.intType);
    if (std::holds_alternative<bool>(arg)) return env->IsSameObject(param, R.boolType);
    jobject object = Access::Object(std::get<JavaObject>(arg));
    // An empty handle stands for null, which a reference parameter takes and a primitive one
    // cannot.
    if (!object) return !CallBool(env, param, R.isPrimitive);
    return env->IsInstanceOf(object, param);
}

bool ParametersFit(JNIEnv* env, jobjectArray params, const JavaArgs& args) {
    // The count is compared first, so the loop stays within the parameter array. No parameters and
    // no arguments fit each other.
    if (env->GetArrayLength(params) != static_cast<jsize>(args.size())) return false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto param = static_cast<jclass>(env->GetObjectArrayElement(params, static_cast<jsize>(i)));
        bool fits = Fits(env, param, args[i]);
        // Dropped at once and before the result is looked at, so a mismatch leaves no reference
        // behind while many overloads are tried.
        env->DeleteLocalRef(param);
        if (!fits) return false;
    }
    return true;
}

// Builds the call for an error text, such as "add(int, String)". Objects appear under their
// run-time class and an empty handle as "null".
std::string Describe(const std::string& method, const JavaArgs& args) {
    std::string text = method + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) text += ", ";
        text += std::visit(
            [](const auto& a) -> std::string {
                using A = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<A, std::string>) return "String";
                else if constexpr (std::is_same_v<A, int>) return "int";
                else if constexpr (std::is_same_v<A, bool>) return "boolean";
                else return a ? a.ClassName() : "null";
            },
            args[i]);
    }
    return text + ")";
}

// returnType is a local reference, valid only inside the LocalFrame of the function that asked for
// the choice.
struct Chosen {
    jmethodID id = nullptr;
    jclass returnType = nullptr;
};

constexpr jint kStatic = 0x0008;  // java.lang.reflect.Modifier.STATIC

// getMethods lists public methods, inherited ones included. The first one that fits is taken, with
// no ranking: for a string argument f(Object) and f(String) fit equally, and the order of Java's
// list decides.
Chosen ChooseMethod(JNIEnv* env, jclass cls, const std::string& name, const JavaArgs& args, bool wantStatic,
                    const std::string& className) {
    auto methods = static_cast<jobjectArray>(CallObject(env, cls, R.getMethods));
    ThrowIfPending(env);
    jsize n = env->GetArrayLength(methods);
    for (jsize i = 0; i < n; ++i) {
        // Local references are dropped as the scan goes, so a class with many methods stays
        // within the call's local frame.
        jobject m = env->GetObjectArrayElement(methods, i);
        // The modifiers are bit flags. A public static method has 0x0009, which leaves 0x0008
        // under the mask; a plain public one has 0x0001, which leaves 0.
        bool isStatic = (CallInt(env, m, R.methodGetModifiers) & kStatic) != 0;
        auto methodName = static_cast<jstring>(CallObject(env, m, R.methodGetName));
        // The static test comes first and spares copying the name of a method that cannot be
        // meant.
        bool candidate = isStatic == wantStatic && ToUtf8(env, methodName) == name;
        env->DeleteLocalRef(methodName);
        if (candidate) {
            auto params = static_cast<jobjectArray>(CallObject(env, m, R.methodGetParameterTypes));
            bool fits = ParametersFit(env, params, args);
            env->DeleteLocalRef(params);
            if (fits)
                return {env->FromReflectedMethod(m), static_cast<jclass>(CallObject(env, m, R.methodGetReturnType))};
        }
        env->DeleteLocalRef(m);
    }
    throw JavaException("java.lang.NoSuchMethodError: no public " + std::string(wantStatic ? "static " : "") +
                        "method " + Describe(name, args) + " in " + className);
}

// The values in the form the JNI "A" calls read, in parameter order. Strings become new local
// references that go with the caller's frame; objects are borrowed from their handles, so args
// must outlive the call.
struct Arguments {
    std::vector<jvalue> values;
    Arguments(JNIEnv* env, const JavaArgs& args) : values(args.size()) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            jvalue& v = values[i];
            if (auto* s = std::get_if<std::string>(&args[i])) v.l = ToJava(env, *s);
            else if (auto* n = std::get_if<int>(&args[i])) v.i = *n;
            else if (auto* b = std::get_if<bool>(&args[i])) v.z = *b ? JNI_TRUE : JNI_FALSE;
            else v.l = Access::Object(std::get<JavaObject>(args[i]));
        }
    }
    const jvalue* data() const { return values.empty() ? nullptr : values.data(); }
};

// A Java String comes back as text and any other object as a handle, so a boxed Integer stays an
// object. Null gives an empty value.
JavaValue FromObject(JNIEnv* env, jobject object) {
    if (!object) return {};
    if (env->IsInstanceOf(object, R.stringClass)) return {ToUtf8(env, static_cast<jstring>(object))};
    return {Access::MakeObject(MakeGlobal(env, object))};
}

// Calls `id` on `target` (a class for a static call) and converts the result by its Java type.
JavaValue Invoke(JNIEnv* env, jobject target, bool isStatic, jmethodID id, jclass type, const JavaArgs& args) {
    // The arguments are converted before the call is chosen, so a string that cannot be made
    // throws while the method has not run yet.
    Arguments a(env, args);
    auto cls = static_cast<jclass>(target);
    JavaValue out;
    // JNI has a separate call for each return type, and using the wrong one is undefined, so the
    // type that reflection reported picks the branch.
    if (env->IsSameObject(type, R.voidType)) {
        isStatic ? env->CallStaticVoidMethodA(cls, id, a.data()) : env->CallVoidMethodA(target, id, a.data());
    } else if (env->IsSameObject(type, R.intType)) {
        jint r = isStatic ? env->CallStaticIntMethodA(cls, id, a.data()) : env->CallIntMethodA(target, id, a.data());
        out.v = static_cast<int>(r);
    } else if (env->IsSameObject(type, R.boolType)) {
        jboolean r = isStatic ? env->CallStaticBooleanMethodA(cls, id, a.data())
                              : env->CallBooleanMethodA(target, id, a.data());
        out.v = r != JNI_FALSE;
    } else if (env->IsSameObject(type, R.longType)) {
        jlong r = isStatic ? env->CallStaticLongMethodA(cls, id, a.data()) : env->CallLongMethodA(target, id, a.data());
        out.v = static_cast<int>(r);
    } else if (env->IsSameObject(type, R.shortType)) {
        jshort r = isStatic ? env->CallStaticShortMethodA(cls, id, a.data()) : env->CallShortMethodA(target, id, a.data());
        out.v = static_cast<int>(r);
    } else if (env->IsSameObject(type, R.byteType)) {
        jbyte r = isStatic ? env->CallStaticByteMethodA(cls, id, a.data()) : env->CallByteMethodA(target, id, a.data());
        out.v = static_cast<int>(r);
    } else if (env->IsSameObject(type, R.charType)) {
        jchar r = isStatic ? env->CallStaticCharMethodA(cls, id, a.data()) : env->CallCharMethodA(target, id, a.data());
        // A char comes back as the number of its UTF-16 unit: 'A' gives 65.
        out.v = static_cast<int>(r);
    } else if (CallBool(env, type, R.isPrimitive)) {
        // The other primitives were handled above, so only float and double get here. The throw
        // comes before the call, so the method has not run and has had no effect.
        throw JavaException("unsupported result type (float or double) of a Java method");
    } else {
        jobject r = isStatic ? env->CallStaticObjectMethodA(cls, id, a.data()) : env->CallObjectMethodA(target, id, a.data());
        // Checked before r is used: after an exception the result means nothing, and FromObject
        // makes JNI calls that are not allowed while one is pending.
        ThrowIfPending(env);
        return FromObject(env, r);
    }
    // Serves all the branches that fall through. If the method threw, the value in out is
    // meaningless and is discarded with the throw.
    ThrowIfPending(env);
    return out;
}

// Gives Java's binary name, with dots between packages and '$' before a nested class, as in
// "java.util.Map$Entry".
std::string ClassNameOf(JNIEnv* env, jclass cls) {
    return ToUtf8(env, static_cast<jstring>(CallObject(env, cls, R.getName)));
}

}  // namespace

// Runs on whatever thread drops the last handle, which Env() attaches if needed. With no VM there
// is nothing to call and the reference is left alone.
detail::GlobalRef::~GlobalRef() {
    if (!object || g_exiting) return;
    if (JNIEnv* env = Env()) env->DeleteGlobalRef(object);
}

bool Jvm::IsRunning() { return g_vm != nullptr; }

namespace {
// A VM whose bridge classes could not be set up is not used: there is no Java here then.
void InitialiseOrForget(JNIEnv* env) {
    // Clearing g_vm makes IsRunning false and the later calls return empty values, so no code uses
    // a half-filled R. The exception goes on to the caller: Start passes it up, and JNI_OnLoad
    // logs it.
    try {
        if (!env) throw std::runtime_error("the Java VM gave no environment to this thread");
        Initialise(env);
    } catch (...) {
        g_vm = nullptr;
        throw;
    }
}
}  // namespace

void Jvm::Start(const JvmOptions& options) {
    // The library, its entry point and the bridge classes are checked before the VM is created,
    // because a process cannot count on creating a second one after a bad start.
    if (g_vm) throw std::runtime_error("a JVM already runs in this process");
    std::string lib = LibraryPath();
    if (lib.empty()) throw std::runtime_error("no libjvm.so known: set JAVA_HOME or Jvm::SetLibraryPath");
    // Loaded by path at run time, so this library itself does not need libjvm to load. The handle
    // is not closed, because the VM keeps running from it.
    void* handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) throw std::runtime_error("could not load " + lib + ": " + ::dlerror());
    using CreateFn = jint (*)(JavaVM**, void**, void*);
    auto create = reinterpret_cast<CreateFn>(::dlsym(handle, "JNI_CreateJavaVM"));
    if (!create) throw std::runtime_error(lib + " has no JNI_CreateJavaVM");
    std::string bridge = BridgeClassPath();
    if (!FileExists(bridge)) throw std::runtime_error("the bridge's Java classes are missing: " + bridge);

    // The bridge stands first, so its classes win over others of the same name. "/a/b.jar" with
    // the entry "c" gives "-Djava.class.path=/a/b.jar:c".
    std::string classPath = "-Djava.class.path=" + bridge;
    for (const auto& entry : options.classPath) classPath += ":" + entry;
    std::vector<std::string> texts{classPath};
    texts.insert(texts.end(), options.options.begin(), options.options.end());
    std::vector<JavaVMOption> vmOptions(texts.size());
    // The pointers lead into texts, which must be complete by now, since a growing vector moves
    // its strings, and must live until create returns.
    for (std::size_t i = 0; i < texts.size(); ++i) vmOptions[i].optionString = texts[i].data();
    JavaVMInitArgs init{};
    init.version = JNI_VERSION_1_8;
    init.nOptions = static_cast<jint>(vmOptions.size());
    init.options = vmOptions.data();
    // An option the VM does not know makes the creation fail instead of being passed over in
    // silence.
    init.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    jint rc = create(&vm, reinterpret_cast<void**>(&env), &init);
    if (rc != JNI_OK) throw std::runtime_error("JNI_CreateJavaVM failed with " + std::to_string(rc));
    g_vm = vm;
    // create has attached this thread already and returns its env. t_attachment stays unset, so
    // the thread is not detached when it ends.
    InitialiseOrForget(env);
    JavaMessages::DeliverQueued();  // makes sure the delivery hook is in place
}

void Jvm::Attach(void* javaVm) {
    // Unlike Start, a second call or a null VM is ignored: the VM that is already in use stays.
    if (g_vm || !javaVm) return;
    // Runs on the thread that loaded the library, not the main thread: messages wait for the
    // delivery hook that the first receiver's registration puts in place.
    g_vm = static_cast<JavaVM*>(javaVm);
    // Env() reads g_vm, so the pointer has to be stored before this line.
    InitialiseOrForget(Env());
}

JavaClass JavaClass::Find(const std::string& name) {
    // With no VM the result is an empty class, on which calls do nothing. With a VM, an unknown
    // name throws a JavaException.
    JNIEnv* env = Env();
    if (!env) return {};
    LocalFrame frame(env);
    std::string slashed = name;
    // FindClass wants "java/lang/String" for "java.lang.String". The handle keeps the name as
    // given, so messages show the dotted form.
    for (char& c : slashed)
        if (c == '.') c = '/';
    jclass cls = env->FindClass(slashed.c_str());
    ThrowIfPending(env);
    return Access::MakeClass(MakeGlobal(env, cls), name);
}

// The static string gives an empty class something to refer to, so the returned reference does not
// dangle.
const std::string& JavaClass::Name() const {
    static const std::string empty;
    return name_ ? *name_ : empty;
}

// Searches the public constructors and takes the first that fits, by the same rules as
// ChooseMethod. An empty class or a missing VM gives an empty object; no fitting constructor
// throws.
JavaObject JavaClass::New(const JavaArgs& args) const {
    JNIEnv* env = Env();
    if (!env || !ref_) return {};
    LocalFrame frame(env);
    auto cls = static_cast<jclass>(ref_->object);
    auto ctors = static_cast<jobjectArray>(CallObject(env, cls, R.getConstructors));
    ThrowIfPending(env);
    jsize n = env->GetArrayLength(ctors);
    for (jsize i = 0; i < n; ++i) {
        jobject c = env->GetObjectArrayElement(ctors, i);
        auto params = static_cast<jobjectArray>(CallObject(env, c, R.ctorGetParameterTypes));
        bool fits = ParametersFit(env, params, args);
        env->DeleteLocalRef(params);
        if (!fits) {
            env->DeleteLocalRef(c);
            continue;
        }
        // The arguments are converted only after a match, so no Java strings are made for
        // constructors that are refused.
        Arguments a(env, args);
        jobject made = env->NewObjectA(cls, env->FromReflectedMethod(c), a.data());
        ThrowIfPending(env);
        // The global reference is made before the frame is popped, which frees the local one.
        return Access::MakeObject(MakeGlobal(env, made));
    }
    throw JavaException("java.lang.NoSuchMethodError: no public constructor " + Describe(Name(), args));
}

JavaValue JavaClass::CallStaticValue(const std::string& method, const JavaArgs& args) const {
    JNIEnv* env = Env();
    if (!env || !ref_) return {};
    LocalFrame frame(env);
    auto cls = static_cast<jclass>(ref_->object);
    Chosen chosen = ChooseMethod(env, cls, method, args, true, Name());
    // The return type is a local reference, so the choice and the call have to share this frame.
    return Invoke(env, cls, true, chosen.id, chosen.returnType, args);
}

JavaValue JavaClass::GetStaticValue(const std::string& field) const {
    JNIEnv* env = Env();
    if (!env || !ref_) return {};
    LocalFrame frame(env);
    auto cls = static_cast<jclass>(ref_->object);
    // getField finds public fields, inherited ones included. For an unknown name it throws
    // NoSuchFieldException, which arrives as a JavaException.
    jobject f = env->CallObjectMethod(cls, R.getField, ToJava(env, field));
    ThrowIfPending(env);
    // Reading an instance field through the static calls is undefined in JNI, so the modifier is
    // tested before the field id is used.
    if ((CallInt(env, f, R.fieldGetModifiers) & kStatic) == 0)
        throw JavaException("java.lang.NoSuchFieldError: " + field + " of " + Name() + " is not static");
    auto type = static_cast<jclass>(CallObject(env, f, R.fieldGetType));
    jfieldID id = env->FromReflectedField(f);
    JavaValue out;
    // Narrower than Invoke: int, boolean and references are read, and the other primitives throw,
    // long and char among them.
    if (env->IsSameObject(type, R.intType)) out.v = static_cast<int>(env->GetStaticIntField(cls, id));
    else if (env->IsSameObject(type, R.boolType)) out.v = env->GetStaticBooleanField(cls, id) != JNI_FALSE;
    else if (CallBool(env, type, R.isPrimitive))
        throw JavaException("unsupported type of the static field " + field + " of " + Name());
    else out = FromObject(env, env->GetStaticObjectField(cls, id));
    ThrowIfPending(env);
    return out;
}

std::string JavaObject::ClassName() const {
    JNIEnv* env = Env();
    if (!env || !ref_) return "";
    LocalFrame frame(env);
    // The class is that of the object itself at run time, which may be a subclass of the type Java
    // declared.
    return ClassNameOf(env, env->GetObjectClass(ref_->object));
}

JavaValue CallMethodValue(const JavaObject& object, const std::string& method, const JavaArgs& args) {
    JNIEnv* env = Env();
    jobject target = Access::Object(object);
    // A call on an empty handle gives an empty value and not a NullPointerException.
    if (!env || !target) return {};
    LocalFrame frame(env);
    jclass cls = env->GetObjectClass(target);
    // The search starts at the object's run-time class, so public methods that only a subclass has
    // are found too.
    Chosen chosen = ChooseMethod(env, cls, method, args, false, ClassNameOf(env, cls));
    return Invoke(env, target, false, chosen.id, chosen.returnType, args);
}

// An object passes through. Text becomes a new java.lang.String on each call, while an int or a
// bool is not boxed and gives an empty handle.
template <>
JavaObject JavaValue::As<JavaObject>() const {
    if (auto* o = std::get_if<JavaObject>(&v)) return *o;
    if (auto* s = std::get_if<std::string>(&v)) {
        JNIEnv* env = Env();
        if (!env) return {};
        LocalFrame frame(env);
        return Access::MakeObject(MakeGlobal(env, ToJava(env, *s)));
    }
    return {};
}

// Works in three steps: take an id, make the Java object that carries it, then store the body
// under it. Without Java the body is dropped unrun.
JavaObject MakeRunnable(std::function<void()> body) {
    JNIEnv* env = Env();
    if (!env) return {};
    std::int64_t id;
    {
        std::lock_guard lock(g_runnableMutex);
        // The lock is released before Java is called. If a later step fails the id is simply
        // skipped, since ids need only be distinct.
        id = g_nextRunnable++;
    }
    LocalFrame frame(env);
    jobject r = env->NewObject(R.runnableClass, R.runnableCtor, static_cast<jlong>(id));
    ThrowIfPending(env);
    JavaObject runnable = Access::MakeObject(MakeGlobal(env, r));
    if (!Access::Object(runnable)) return {};
    // The body is kept only once its Runnable exists (a failure above throws and drops it); no
    // Java thread can run the Runnable before it is handed out.
    std::lock_guard lock(g_runnableMutex);
    g_runnables.emplace(id, std::move(body));
    return runnable;
}

}  // namespace engine::java

// On a phone the app loads libtomeva with System.loadLibrary, and the VM hands itself over here.
extern "C" TOMEVA_API jint JNI_OnLoad(JavaVM* vm, void*) {
    // An exception must not leave through the VM's call. It is logged, and the version is still
    // returned, so the library loads and works without Java; an error code would make
    // System.loadLibrary fail.
    try {
        engine::java::Jvm::Attach(vm);
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("Java bridge: ") + e.what());
    }
    return JNI_VERSION_1_6;
}

namespace engine::java {

#else  // built without JNI: there is never Java here

// No global reference is ever made in this build, so there is nothing to delete.
detail::GlobalRef::~GlobalRef() = default;
bool Jvm::IsRunning() { return false; }
// Start is the one call here that throws, because it explicitly asks for Java. The others behave
// as they do when no VM runs and give empty results.
void Jvm::Start(const JvmOptions&) { throw std::runtime_error("this build has no Java bridge (no JDK was found)"); }
void Jvm::Attach(void*) {}
JavaClass JavaClass::Find(const std::string&) { return {}; }
const std::string& JavaClass::Name() const {
    static const std::string empty;
    return empty;
}
JavaObject JavaClass::New(const JavaArgs&) const { return {}; }
JavaValue JavaClass::CallStaticValue(const std::string&, const JavaArgs&) const { return {}; }
JavaValue JavaClass::GetStaticValue(const std::string&) const { return {}; }
std::string JavaObject::ClassName() const { return ""; }
JavaValue CallMethodValue(const JavaObject&, const std::string&, const JavaArgs&) { return {}; }
// Text gives an empty handle in this build, as there is no VM to make a Java String.
template <>
JavaObject JavaValue::As<JavaObject>() const {
    if (auto* o = std::get_if<JavaObject>(&v)) return *o;
    return {};
}
// The body is destroyed without being run.
JavaObject MakeRunnable(std::function<void()>) { return {}; }

#endif

}  // namespace engine::java
