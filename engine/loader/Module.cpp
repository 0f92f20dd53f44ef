#include "engine/loader/Module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <unordered_set>

#include "engine/loader/ModuleImage.h"

namespace engine {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& why) {
    throw ModuleLoadError("module " + name + " failed to load: " + why);
}

std::string ErrnoText() { return std::strerror(errno); }

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void* Open(const std::string& path, const std::string& name) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        Fail(name, why ? why : "the system loader refused it");
    }
    return handle;
}

std::atomic<unsigned> g_loadCount{0};

// The anonymous memory file: the bytes never touch a path anybody else could write. Sealed
// before it is mapped, so that what was checked is what runs. The system loader knows a library
// by the path it was opened as, so the file stays open, keeping "/proc/self/fd/N" unique, for as
// long as the library is mapped (`fd` receives it). Returns nullptr when the system has no
// memory files (the caller falls back to the private file).
void* OpenFromMemoryFile(std::span<const std::uint8_t> bytes, const std::string& name, int& fd) {
    Fd memory(::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (memory.get() < 0) return nullptr;
    const std::string path = "/proc/self/fd/" + std::to_string(memory.get());
    if (::access(path.c_str(), F_OK) != 0) return nullptr;  // no /proc to reach it through
    if (!WriteAll(memory.get(), bytes)) Fail(name, "could not write the memory file: " + ErrnoText());
    ::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    void* handle = Open(path, name);
    fd = memory.release();
    return handle;
}

// A nameless file (O_TMPFILE) in the temporary folder: no path anybody could open it by, and
// written through the page cache, which costs about half of a memory file's shared pages. Once
// written it is made read-only (mode 0500) and reopened read-only, and the writable descriptor is
// closed: what was checked is what runs, as with a sealed memory file. The library is opened as
// "/proc/self/fd/N" of the read-only descriptor, which stays open (`fd` receives it) for as long
// as the library is mapped. Returns nullptr where the file system has no nameless files.
void* OpenFromNamelessFile(std::span<const std::uint8_t> bytes, const std::string& name, int& fd) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    Fd writable(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0700));
    if (writable.get() < 0) return nullptr;
    const std::string writablePath = "/proc/self/fd/" + std::to_string(writable.get());
    if (::access(writablePath.c_str(), F_OK) != 0) return nullptr;  // no /proc to reach it through
    if (!WriteAll(writable.get(), bytes)) Fail(name, "could not write the nameless file: " + ErrnoText());
    if (::fchmod(writable.get(), 0500) != 0) return nullptr;
    Fd readOnly(::open(writablePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (readOnly.get() < 0) return nullptr;
    ::close(writable.release());
    void* handle = Open("/proc/self/fd/" + std::to_string(readOnly.get()), name);
    fd = readOnly.release();
    return handle;
}

// A file with mode 0700 in a fresh directory with mode 0700, both removed once it is mapped (the
// mapping keeps the contents). The file name is unique in the process, so the system loader
// never takes it for a library it mapped before.
void* OpenFromPrivateFile(std::span<const std::uint8_t> bytes, const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dirTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/tomeva-module-XXXXXX";
    if (!::mkdtemp(dirTemplate.data())) Fail(name, "could not make a private directory: " + ErrnoText());
    const std::string dir = dirTemplate;
    const std::string path =
        dir + "/module-" + std::to_string(::getpid()) + "-" + std::to_string(++g_loadCount) + ".so";
    struct Cleanup {
        const std::string& dir;
        const std::string& path;
        ~Cleanup() {
            ::unlink(path.c_str());
            ::rmdir(dir.c_str());
        }
    } cleanup{dir, path};
    {
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
        if (fd.get() < 0) Fail(name, "could not create the private file: " + ErrnoText());
        if (!WriteAll(fd.get(), bytes)) Fail(name, "could not write the private file: " + ErrnoText());
    }
    return Open(path, name);
}

// The libraries this loader has mapped and not unmapped. A handle the system loader gives back
// a second time means it took new bytes for a library it already had: refused rather than run.
std::mutex g_handlesMutex;
std::unordered_set<void*> g_handles;

}  // namespace

// ---- ModuleMethod

ModuleMethod::ModuleMethod(const ModuleType* type, const ModuleMethodEntry* entry)
    : type_(type), entry_(entry), name_(entry->name) {}

void ModuleMethod::Invoke() const {
    if (!entry_->isStatic)
        throw ModuleCallError(type_->Name() + "." + name_ + " is an instance method: it needs an instance to run on");
    entry_->invoke(nullptr);
}

void ModuleMethod::Invoke(ModuleObject& target) const {
    if (entry_->isStatic) {
        entry_->invoke(nullptr);
        return;
    }
    if (!target) throw ModuleCallError(type_->Name() + "." + name_ + " called on an empty object");
    if (target.type_ != type_)
        throw ModuleCallError(type_->Name() + "." + name_ + " called on an object of type " + target.type_->Name());
    entry_->invoke(target.instance_);
}

// ---- ModuleType

ModuleType::ModuleType(const Module* module, const ModuleTypeEntry* entry)
    : module_(module), entry_(entry), name_(entry->name) {
    methods_.reserve(entry->methodCount);
    for (std::size_t i = 0; i < entry->methodCount; ++i) methods_.push_back(ModuleMethod(this, &entry->methods[i]));
}

const ModuleMethod* ModuleType::GetMethod(std::string_view name) const {
    for (const ModuleMethod& m : methods_)
        if (m.Name() == name) return &m;
    return nullptr;
}

ModuleObject ModuleType::CreateInstance() const {
    if (!CanCreate()) throw ModuleCallError(name_ + " has no parameterless constructor (a static type)");
    ModuleObject object;
    object.module_ = module_->shared_from_this();
    object.type_ = this;
    object.instance_ = entry_->create();
    return object;
}

// ---- ModuleObject

ModuleObject::ModuleObject(ModuleObject&& other) noexcept
    : module_(std::move(other.module_)), type_(other.type_), instance_(other.instance_) {
    other.type_ = nullptr;
    other.instance_ = nullptr;
}

ModuleObject& ModuleObject::operator=(ModuleObject&& other) noexcept {
    if (this != &other) {
        Reset();
        module_ = std::move(other.module_);
        type_ = other.type_;
        instance_ = other.instance_;
        other.type_ = nullptr;
        other.instance_ = nullptr;
    }
    return *this;
}

ModuleObject::~ModuleObject() { Reset(); }

void ModuleObject::Reset() {
    // The instance goes first: its destructor is code of the module the handle keeps mapped.
    if (instance_) type_->entry_->destroy(instance_);
    instance_ = nullptr;
    type_ = nullptr;
    module_.reset();
}

// ---- Module

std::shared_ptr<Module> Module::Load(std::string_view bytes, const ModuleLoadOptions& options) {
    return Load(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), options);
}

std::shared_ptr<Module> Module::Load(std::span<const std::uint8_t> bytes, const ModuleLoadOptions& options) {
    const std::string name = options.name.empty() ? "module" : options.name;
    std::string fingerprint = loader_detail::ReadModuleFingerprint(bytes, name);

    std::shared_ptr<Module> module(new Module());
    module->name_ = name;
    module->fingerprint_ = std::move(fingerprint);
    module->keepLoaded_ = options.keepLoaded;
    // From here on the module's static initialisers have run; the handle owns the mapping.
    if (options.storage == ModuleStorage::Auto) module->handle_ = OpenFromNamelessFile(bytes, name, module->fd_);
    if (!module->handle_ && options.storage != ModuleStorage::PrivateFile)
        module->handle_ = OpenFromMemoryFile(bytes, name, module->fd_);
    if (!module->handle_) module->handle_ = OpenFromPrivateFile(bytes, name);
    {
        std::lock_guard lock(g_handlesMutex);
        if (!g_handles.insert(module->handle_).second) {
            ::dlclose(module->handle_);  // drops the reference this load added
            module->handle_ = nullptr;
            if (module->fd_ >= 0) ::close(std::exchange(module->fd_, -1));  // its memory file maps nothing
            Fail(name, "the system loader gave back a library it had mapped before");
        }
    }

    using Entry = const ModuleEntryTable* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(module->handle_, kModuleEntrySymbol));
    if (!entry) Fail(name, std::string("it exports no ") + kModuleEntrySymbol + " (declare its types with TOMEVA_MODULE_ENTRY)");
    const ModuleEntryTable* table = entry();
    if (!table) Fail(name, "its entry returned no table");
    if (table->layout != kModuleEntryLayout)
        Fail(name, "its entry table has layout " + std::to_string(table->layout) + ", this library reads " +
                       std::to_string(kModuleEntryLayout));
    if (table->typeCount > 0 && !table->types) Fail(name, "its entry lists types but gives none");

    std::unordered_set<std::string_view> typeNames;
    for (std::size_t i = 0; i < table->typeCount; ++i) {
        const ModuleTypeEntry& t = table->types[i];
        if (!t.name || !*t.name) Fail(name, "type " + std::to_string(i) + " of its entry has no name");
        if (!typeNames.insert(t.name).second) Fail(name, std::string("its entry lists the type ") + t.name + " twice");
        if ((t.create == nullptr) != (t.destroy == nullptr))
            Fail(name, std::string("type ") + t.name + " has a constructor without a destructor or the reverse");
        if (t.methodCount > 0 && !t.methods) Fail(name, std::string("type ") + t.name + " lists methods but gives none");
        std::unordered_set<std::string_view> methodNames;
        for (std::size_t m = 0; m < t.methodCount; ++m) {
            const ModuleMethodEntry& me = t.methods[m];
            if (!me.name || !*me.name || !me.invoke)
                Fail(name, std::string("method ") + std::to_string(m) + " of type " + t.name + " has no name or no code");
            if (!methodNames.insert(me.name).second)
                Fail(name, std::string("type ") + t.name + " lists the method " + me.name + " twice");
        }
        module->types_.push_back(std::unique_ptr<ModuleType>(new ModuleType(module.get(), &t)));
    }
    return module;
}

Module::~Module() {
    if (!handle_ || keepLoaded_) return;
    {
        std::lock_guard lock(g_handlesMutex);
        g_handles.erase(handle_);
    }
    ::dlclose(handle_);
    if (fd_ >= 0) ::close(fd_);
}

const ModuleType* Module::GetType(std::string_view name) const {
    for (const auto& t : types_)
        if (t->Name() == name) return t.get();
    return nullptr;
}

std::vector<std::string> Module::TypeNames() const {
    std::vector<std::string> names;
    names.reserve(types_.size());
    for (const auto& t : types_) names.push_back(t->Name());
    return names;
}

}  // namespace engine
