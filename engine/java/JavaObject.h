#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine/Export.h"

namespace engine::java {

namespace detail {
struct GlobalRef;
}

// A Java exception raised by a call, turned into a C++ one: what() is the Java exception's
// toString() ("java.lang.IllegalStateException: ..."). A call to a method that does not exist
// with the given arguments raises this too.
class TOMEVA_API JavaException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JavaObject;

// An argument of a call: a string becomes a java.lang.String, an int an int, a bool a boolean,
// a handle that object (an empty handle null).
using JavaArg = std::variant<std::string, int, bool, JavaObject>;
using JavaArgs = std::vector<JavaArg>;

// Handle to a Java object (a global reference shared by every copy, released with the last one).
// An empty handle stands for null, and also for "no Java here": every call on it does nothing
// and returns the default value. Handles are usable from any thread the JVM knows.
class TOMEVA_API JavaObject {
public:
    JavaObject() = default;
    explicit operator bool() const { return static_cast<bool>(ref_); }
    // The object's class name ("java.lang.String"); "" for an empty handle.
    std::string ClassName() const;

    // Calls a public instance method chosen by name and argument types; the result converted
    // to R (see JavaValue::As). Throws JavaException when Java raised or no method fits.
    template <class R = void>
    R Call(const std::string& method, const JavaArgs& args = {}) const;

private:
    friend class JavaClass;
    friend struct Access;
    std::shared_ptr<detail::GlobalRef> ref_;
};

// A value returned by Java: nothing (void or no Java), an int, a bool, a string or an object.
struct TOMEVA_API JavaValue {
    std::variant<std::monostate, int, bool, std::string, JavaObject> v;

    // The value as R, converted where that makes sense: int and bool into each other (non-zero
    // is true), an int or bool into its text ("12", "true"), a text into an int or bool when it
    // reads as one, a string into its Java object. Anything else is R's default.
    template <class R>
    R As() const;
};

// Handle to a Java class; empty when the class was not found or there is no Java here.
class TOMEVA_API JavaClass {
public:
    JavaClass() = default;
    // Finds a class by its dotted name ("com.orvel.photo.CallMethod"); empty when there is no
    // JVM. Throws JavaException when the JVM runs but has no such class.
    static JavaClass Find(const std::string& name);

    explicit operator bool() const { return static_cast<bool>(ref_); }
    const std::string& Name() const;

    // Constructs an object with the public constructor that fits `args`.
    JavaObject New(const JavaArgs& args = {}) const;
    // Calls a public static method chosen by name and argument types.
    template <class R = void>
    R CallStatic(const std::string& method, const JavaArgs& args = {}) const;
    // Reads a public static field.
    template <class R>
    R GetStatic(const std::string& field) const;

    // Untyped forms of the calls above.
    JavaValue CallStaticValue(const std::string& method, const JavaArgs& args) const;
    JavaValue GetStaticValue(const std::string& field) const;

private:
    friend struct Access;
    std::shared_ptr<detail::GlobalRef> ref_;
    std::shared_ptr<const std::string> name_;
};

// The untyped instance call.
TOMEVA_API JavaValue CallMethodValue(const JavaObject& object, const std::string& method, const JavaArgs& args);

template <>
TOMEVA_API void JavaValue::As<void>() const;
template <>
TOMEVA_API int JavaValue::As<int>() const;
template <>
TOMEVA_API bool JavaValue::As<bool>() const;
template <>
TOMEVA_API std::string JavaValue::As<std::string>() const;
template <>
TOMEVA_API JavaObject JavaValue::As<JavaObject>() const;

template <class R>
R JavaObject::Call(const std::string& method, const JavaArgs& args) const {
    return CallMethodValue(*this, method, args).template As<R>();
}
template <class R>
R JavaClass::CallStatic(const std::string& method, const JavaArgs& args) const {
    return CallStaticValue(method, args).template As<R>();
}
template <class R>
R JavaClass::GetStatic(const std::string& field) const {
    return GetStaticValue(field).template As<R>();
}

}  // namespace engine::java
