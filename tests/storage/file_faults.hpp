#pragma once
// Faults a database file meets from outside the server, for the storage tests: a
// second SQLite process that holds the write lock or a read, file rights that hold
// for the superuser too, and the modes a file was created with.
//
//   OutsideWriter writer(db_path);        // `sqlite3 db_path` inside BEGIN EXCLUSIVE
//   OutsideReader reader(db_path);        // `sqlite3 db_path` inside a read
//   WithoutFileOverride as_owner;         // chmod 0444 now keeps this process from writing
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

extern char** environ;

namespace quorvane::testing {

// A `sqlite3` process inside a transaction of the database: it has run `begin`
// and waits, transaction open, until it is killed (by release or the destructor).
class OutsideTransaction {
public:
    OutsideTransaction(const std::filesystem::path& db, std::string_view begin) {
        int to_child[2];
        int from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        std::string path = db.string();
        char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>("-batch"), path.data(), nullptr};
        int spawned = posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        input_ = to_child[1];
        output_ = from_child[0];
        if (spawned != 0) {
            pid_ = -1;
            release();
            throw std::runtime_error("could not start sqlite3");
        }
        send(".timeout 5000\n");
        send(begin);
        send("\nSELECT 'begun';\n");
        wait_for("begun\n");
    }
    ~OutsideTransaction() { release(); }
    OutsideTransaction(const OutsideTransaction&) = delete;
    OutsideTransaction& operator=(const OutsideTransaction&) = delete;

    // Ends the process; its locks go with it, the transaction is never committed.
    void release() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        for (int* fd : {&input_, &output_})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

private:
    void send(std::string_view text) {
        if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("could not talk to sqlite3");
    }
    void wait_for(std::string_view line) {
        std::string seen;
        char c;
        while (!seen.ends_with(line)) {
            if (::read(output_, &c, 1) != 1) throw std::runtime_error("sqlite3 did not begin: " + seen);
            seen.push_back(c);
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// ... with the database's write lock.
struct OutsideWriter : OutsideTransaction {
    explicit OutsideWriter(const std::filesystem::path& db) : OutsideTransaction(db, "BEGIN EXCLUSIVE;") {}
};

// ... with a read of the database open, as a backup tool that reads the file holds
// one: the write-ahead log cannot start again from its beginning while it lasts.
struct OutsideReader : OutsideTransaction {
    explicit OutsideReader(const std::filesystem::path& db)
        : OutsideTransaction(db, "BEGIN; SELECT count(*) FROM sqlite_schema;") {}
};

// Lets file modes bind this process as they bind any other user: drops the
// superuser's power to pass them (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) from the
// calling thread, and so from every thread it starts meanwhile, until destroyed.
// Without those powers it changes nothing.
class WithoutFileOverride {
public:
    WithoutFileOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) throw std::runtime_error("capget failed");
        __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
        dropped[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &header_, dropped) != 0) throw std::runtime_error("capset failed");
    }
    ~WithoutFileOverride() { ::syscall(SYS_capset, &header_, saved_); }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// Sets the process's umask while it lives.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// The permission bits of the file at `path` (0 when there is none).
inline mode_t file_mode(const std::filesystem::path& path) {
    struct stat seen {};
    return ::stat(path.c_str(), &seen) == 0 ? (seen.st_mode & 07777) : 0;
}

// The number of this process's open descriptors of the file at `path`.
inline int descriptors_of(const std::filesystem::path& path) {
    int n = 0;
    std::error_code ec;
    auto target = std::filesystem::canonical(path, ec);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code gone;
        if (std::filesystem::read_symlink(fd.path(), gone) == target) ++n;
    }
    return n;
}

}  // namespace quorvane::testing
