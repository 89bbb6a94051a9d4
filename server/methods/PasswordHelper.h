#pragma once
// Password checks in helper processes. An Argon2id check maps and fills 64 MB and unmaps it
// again; done in the server's own address space, that held every other thread's memory
// operations (page faults, heap growth) for tens of milliseconds per check. Each helper is
// this same program started with kHelperArgument: it reads a stored hash and a password
// from its standard input and answers one byte, until its input ends.

#include <QByteArray>

#include <optional>

namespace af::server {

inline constexpr const char kHelperArgument[] = "--password-helper";
// The scheduling priority (nice value) the password work gives up: hashing is slow by design
// and should not take the processor from ordinary calls.
inline constexpr int kPasswordNice = 5;

// In main(), before anything else: when this process is a helper, runs it and returns its
// exit status.
std::optional<int> runPasswordHelperIfAsked(int argc, char** argv);

// From now on checks go to at most `n` helpers, each started when first needed. Until then
// (and in programs that never call this), checks run in the calling process.
void usePasswordHelpers(int n);
// Ends the helpers: their input is closed, they exit, and are waited for.
void stopPasswordHelpers();

// Whether `password` matches `hash`, checked by a helper; nullopt when no helper could
// answer (none in use, or one failed and another could not be started): the caller then
// checks in this process.
std::optional<bool> verifyInHelper(const QByteArray& hash, const QByteArray& password);

}  // namespace af::server
