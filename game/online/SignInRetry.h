// Signs in to the online service again after it turned a sign-in down asking to try again (it was
// full or busy, as under a flood): each attempt runs Client::Init on a thread of its own, so that
// the menus go on offline meanwhile, the first kFirstWaitMs after the refusal and each later one
// after twice the wait before, kMaxWaitMs at most. A service that asks again, or does not answer
// (it may be restarting), is tried again; one that turns the sign-in down for another reason ends
// the tries. Made and polled on the main thread.
#pragma once
#include "platform/online/Client.h"
#include "platform/online/Identity.h"
#include "platform/online/KnownServices.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class Thread;
}

class SignInRetry {
public:
    static constexpr uint32_t kFirstWaitMs = 1000;
    static constexpr uint32_t kMaxWaitMs = 60000;

    // What each attempt signs in with.
    struct Request {
        std::string host;
        uint16_t port = 0;
        std::string account;
        Online::Identity identity;
        Online::KnownServices services;
    };

    // The first attempt starts kFirstWaitMs from now.
    explicit SignInRetry(Request request);
    // Waits for an attempt under way (a sign-in's time at most).
    ~SignInRetry();
    SignInRetry(const SignInRetry&) = delete;
    SignInRetry& operator=(const SignInRetry&) = delete;

    // Takes the end of an attempt and starts the next one when it is due; answers the signed-in
    // client once an attempt signed in (null until then, and after).
    std::unique_ptr<Online::Client> Poll();
    // The tries ended: the service turned the sign-in down for good (the reason in Reason()).
    bool GaveUp() const { return gaveUp_; }
    // Why the last attempt failed ("" before the first ends).
    const std::string& Reason() const { return reason_; }
    // The wait before the next attempt, in milliseconds.
    uint32_t WaitMs() const { return waitMs_; }

private:
    void Start();
    // The attempt ended: signed in, or the next one's time set (or the tries ended).
    std::unique_ptr<Online::Client> Finish();

    Request request_;
    uint32_t waitMs_ = kFirstWaitMs;
    uint32_t dueMs_ = 0;
    bool gaveUp_ = false;
    std::string reason_;
    // The attempt under way: its client, result and reason belong to its thread until done_.
    std::unique_ptr<Online::Client> client_;
    Online::Client::InitResult result_ = Online::Client::InitResult::TryLater;
    std::string attemptReason_;
    std::atomic<bool> done_{false};
    std::unique_ptr<platform::Thread> attempt_;
};
