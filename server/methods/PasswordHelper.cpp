/*
 * Checks password hashes in helper processes, each a new run of this same program, to keep the
 * slow hashing out of the server process. verifyInHelper takes an idle helper or reserves a place
 * for a new one, sends one request over a socket pair, reads a one-byte answer and puts the helper
 * back. helperMain is the other end and serves requests until its input closes. A mutex guards the
 * shared list and counts, but starting and asking happen outside it. main has to call
 * runPasswordHelperIfAsked before acting as a server.
 */
#include "server/methods/PasswordHelper.h"

#include <sodium.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace af::server {

namespace {

// A stored hash is about 100 bytes; a password is bounded by the request body already.
constexpr std::uint32_t kMaxField = 16 * 1024 * 1024;
// A check takes about 100 ms; a helper silent for this long is taken for broken.
constexpr int kAnswerTimeoutMs = 15000;

// A stream may deliver a message in pieces, hence the loop. End of input counts as failure, while
// a length of zero succeeds without reading, as an empty password needs.
bool readFully(int fd, void* buffer, std::size_t n) {
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= std::size_t(got);
    }
    return true;
}

// MSG_NOSIGNAL turns a write to a dead peer into an error; without it SIGPIPE could end the
// server.
bool writeFully(int fd, const void* buffer, std::size_t n) {
    const auto* p = static_cast<const char*>(buffer);
    while (n > 0) {
        const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= std::size_t(put);
    }
    return true;
}

int helperMain() {
    // Ends with the server even when it is killed without closing our input.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 0;
    ::setpriority(PRIO_PROCESS, 0, kPasswordNice);
    if (sodium_init() < 0) return 1;
    std::string hash, password;
    for (;;) {
        std::uint32_t sizes[2];
        if (!readFully(0, sizes, sizeof sizes)) return 0;
        // Checked before the buffers are sized, so a garbled header cannot demand gigabytes.
        if (sizes[0] > kMaxField || sizes[1] > kMaxField) return 1;
        hash.assign(sizes[0], '\0');
        password.assign(sizes[1], '\0');
        if (!readFully(0, hash.data(), hash.size()) ||
            !readFully(0, password.data(), password.size()))
            return 0;
        // A malformed hash fails verification like a wrong password, so both answer '0'.
        const char answer =
            crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0 ? '1'
                                                                                          : '0';
        sodium_memzero(password.data(), password.size());
        if (!writeFully(1, &answer, 1)) return 0;
    }
}

// A plain value with no destructor: whoever holds it must return it to the idle list or end it.
struct Helper {
    pid_t pid = -1;
    int fd = -1;
};

// Waiting after the kill reaps the process so no zombie stays. The reset makes a second call
// harmless.
void end(Helper& h) {
    if (h.fd >= 0) ::close(h.fd);
    if (h.pid > 0) {
        ::kill(h.pid, SIGKILL);
        while (::waitpid(h.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    h = {};
}

// This program again, as a helper whose input and output are one end of a socket pair;
// nothing else of ours is open in it.
bool spawn(Helper& h) {
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = '\0';
    int pair[2];
    // Close-on-exec keeps the server's end out of other helpers, where a copy would stop this one
    // from seeing its input end. The copies made on 0 and 1 lose the flag and survive.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char* argv[] = {self, const_cast<char*>(kHelperArgument), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (rc != 0) {
        ::close(pair[0]);
        return false;
    }
    h.pid = pid;
    h.fd = pair[0];
    return true;
}

// nullopt means no verdict, which is not the same as a wrong password. A 97-byte hash and an
// 8-byte password make a request of 8 + 97 + 8 = 113 bytes.
std::optional<bool> ask(const Helper& h, const QByteArray& hash, const QByteArray& password) {
    const std::uint32_t sizes[2] = {std::uint32_t(hash.size()), std::uint32_t(password.size())};
    QByteArray request(reinterpret_cast<const char*>(sizes), sizeof sizes);
    request += hash;
    request += password;
    const bool sent = writeFully(h.fd, request.constData(), std::size_t(request.size()));
    sodium_memzero(request.data(), std::size_t(request.size()));
    if (!sent) return std::nullopt;
    pollfd p{h.fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, kAnswerTimeoutMs)) < 0 && errno == EINTR) {
    }
    char answer = 0;
    // A helper that died also wakes poll; the read then finds the end of input and fails.
    if (ready != 1 || !readFully(h.fd, &answer, 1) || (answer != '0' && answer != '1'))
        return std::nullopt;
    return answer == '1';
}

struct Helpers {
    std::mutex m;
    std::condition_variable freed;
    std::vector<Helper> idle;
    int limit = 0;    // 0: checks stay in this process
    int running = 0;  // started and not ended, idle or busy
};

Helpers& helpers() {
    static Helpers h;
    return h;
}

}  // namespace

std::optional<int> runPasswordHelperIfAsked(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kHelperArgument) == 0) return helperMain();
    return std::nullopt;
}

void usePasswordHelpers(int n) {
    Helpers& hs = helpers();
    std::lock_guard<std::mutex> g(hs.m);
    hs.limit = n;
}

void stopPasswordHelpers() {
    Helpers& hs = helpers();
    // Taken out under the lock and waited for outside it. Busy helpers are not in the list: the
    // call using each one ends it on finding the limit at 0.
    std::vector<Helper> ending;
    {
        std::lock_guard<std::mutex> g(hs.m);
        hs.limit = 0;
        ending.swap(hs.idle);
        hs.running -= int(ending.size());
    }
    hs.freed.notify_all();
    for (Helper& h : ending) {
        // Its input ends: it exits by itself.
        ::close(h.fd);
        h.fd = -1;
        while (::waitpid(h.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// nullopt when helpers are off or two tries failed; the caller must not take it for a wrong
// password.
std::optional<bool> verifyInHelper(const QByteArray& hash, const QByteArray& password) {
    Helpers& hs = helpers();
    Helper h;
    {
        std::unique_lock<std::mutex> g(hs.m);
        hs.freed.wait(g,
                      [&] { return hs.limit == 0 || !hs.idle.empty() || hs.running < hs.limit; });
        if (hs.limit == 0) return std::nullopt;
        if (!hs.idle.empty()) {
            h = hs.idle.back();
            hs.idle.pop_back();
        } else {
            // Counted before the start, so callers arriving meanwhile cannot exceed the limit.
            ++hs.running;  // started below, outside the lock
        }
    }
    std::optional<bool> result;
    if (h.fd >= 0 || spawn(h)) result = ask(h, hash, password);
    if (!result) {
        // Dead, silent or not started: one more try on a new helper.
        end(h);
        // The replacement keeps the same place, so running does not change.
        if (spawn(h)) result = ask(h, hash, password);
        if (!result) end(h);
    }
    {
        std::lock_guard<std::mutex> g(hs.m);
        if (h.fd >= 0 && hs.limit > 0) {
            hs.idle.push_back(h);
            // Cleared because the list owns it now; otherwise the last step would kill it.
            h = {};
        } else {
            --hs.running;
        }
    }
    // Either an idle helper or a free place has appeared, enough for one waiter.
    hs.freed.notify_one();
    // Stopped meanwhile: this one ends now.
    if (h.fd >= 0) end(h);
    return result;
}

}  // namespace af::server
