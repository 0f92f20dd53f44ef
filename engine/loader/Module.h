#pragma once
// Loading hot-update modules: shared libraries that link against libtomeva, delivered as bytes.
//
// A module is loaded from its bytes, never from a path: through an anonymous memory file
// (memfd_create) where the system has one, otherwise through a file with mode 0700 in a private
// directory (mode 0700) that is removed again once the library is mapped. Before anything of the
// module is mapped, its bytes are checked: an ELF shared library for this machine, whole (no
// segment beyond the end of the bytes), carrying the ABI fingerprint note that tomeva_add_module
// stamps into it, and that fingerprint equal to the running libtomeva's (AbiFingerprint.h). A
// module that fails any of these is refused before any of its code runs, static initialisers
// included.
//
// Loading twice: every Load maps a fresh copy of the module, with its own static state and its
// own static initialisers, also for the very same bytes. Copies never replace each other: types
// and methods are found in the Module they were looked up in, so a newer module loaded after an
// older one wins for everything looked up through the newer handle, while objects, callbacks and
// listeners that came from the older copy keep running the older code. Class-wide state of the
// framework (event bus, asset cache, Main) lives in libtomeva and is shared by all copies.
//
// Lifetime: by default a loaded module stays mapped until the process ends, whatever happens to
// its handle, because the framework may hold callbacks into its code (bus listeners, routines,
// tweens). ModuleLoadOptions::keepLoaded = false unmaps it when the last Module handle and the
// last ModuleObject made from it are gone; only for modules that leave nothing behind.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"
#include "engine/loader/ModuleEntry.h"

namespace engine {

// A module that cannot be loaded: the text says why (bad bytes, other ABI fingerprint, no entry,
// a malformed entry, the system loader's own message).
class TOMEVA_API ModuleLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A lookup or call that does not fit what the module declared (a static call of an instance
// method, an instance of a static-only type).
class TOMEVA_API ModuleCallError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

enum class ModuleStorage {
    Auto,         // a nameless file in the temporary folder, else a memory file, else a private file
    MemoryFile,   // an anonymous sealed memory file (else the private file)
    PrivateFile,  // always the private file (the last fallback, selectable for tests)
};

struct ModuleLoadOptions {
    ModuleStorage storage = ModuleStorage::Auto;
    bool keepLoaded = true;  // see the lifetime note above
    // Shown in error texts and traces ("HotFix"); default "module".
    std::string name;
};

class Module;
class ModuleObject;

class TOMEVA_API ModuleMethod {
public:
    const std::string& Name() const { return name_; }
    bool IsStatic() const { return entry_->isStatic; }
    // Calls a static method. Throws ModuleCallError for an instance method. Whatever the method
    // throws reaches the caller unchanged (engine::DescribeException gives kind, message, trace).
    void Invoke() const;
    // Calls an instance method on `target`, an object of this method's type (a static method
    // ignores it). Throws ModuleCallError for an empty target or one of another type.
    void Invoke(ModuleObject& target) const;

private:
    friend class ModuleType;
    friend class Module;
    ModuleMethod(const class ModuleType* type, const ModuleMethodEntry* entry);
    const class ModuleType* type_;
    const ModuleMethodEntry* entry_;
    std::string name_;
};

class TOMEVA_API ModuleType {
public:
    const std::string& Name() const { return name_; }
    // The public method of that name; nullptr when the type has none.
    const ModuleMethod* GetMethod(std::string_view name) const;
    // True when the type has a parameterless constructor (not a static-only type).
    bool CanCreate() const { return entry_->create != nullptr; }
    // A new instance made by the parameterless constructor. Throws ModuleCallError for a
    // static-only type; whatever the constructor throws reaches the caller unchanged.
    ModuleObject CreateInstance() const;

private:
    friend class Module;
    friend class ModuleObject;
    friend class ModuleMethod;
    ModuleType(const Module* module, const ModuleTypeEntry* entry);
    const Module* module_;
    const ModuleTypeEntry* entry_;
    std::string name_;
    std::vector<ModuleMethod> methods_;
};

// An instance of a module type; owns it (destroyed with this object) and keeps its module loaded.
class TOMEVA_API ModuleObject {
public:
    ModuleObject() = default;
    ModuleObject(ModuleObject&& other) noexcept;
    ModuleObject& operator=(ModuleObject&& other) noexcept;
    ~ModuleObject();

    explicit operator bool() const { return instance_ != nullptr; }
    // The type it was made from; nullptr for an empty object.
    const ModuleType* Type() const { return type_; }

private:
    friend class ModuleType;
    friend class ModuleMethod;
    void Reset();
    std::shared_ptr<const Module> module_;
    const ModuleType* type_ = nullptr;
    void* instance_ = nullptr;
};

// A loaded module. ModuleType and ModuleMethod pointers taken from it stay valid while the Module
// handle lives.
class TOMEVA_API Module : public std::enable_shared_from_this<Module> {
public:
    // Checks and loads a module from its bytes. Throws ModuleLoadError when it is refused.
    static std::shared_ptr<Module> Load(std::span<const std::uint8_t> bytes, const ModuleLoadOptions& options = {});
    static std::shared_ptr<Module> Load(std::string_view bytes, const ModuleLoadOptions& options = {});

    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& Name() const { return name_; }
    // The ABI fingerprint the module was built against (equal to the running one once loaded).
    const std::string& Fingerprint() const { return fingerprint_; }
    // The type of that name; nullptr when the module lists none.
    const ModuleType* GetType(std::string_view name) const;
    // The listed type names, in the module's order.
    std::vector<std::string> TypeNames() const;

private:
    Module() = default;
    std::string name_;
    std::string fingerprint_;
    void* handle_ = nullptr;
    int fd_ = -1;  // the memory file, open while the library is mapped
    bool keepLoaded_ = true;
    std::vector<std::unique_ptr<ModuleType>> types_;
};

}  // namespace engine
