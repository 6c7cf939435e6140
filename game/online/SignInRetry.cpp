/*
 * Runs one sign-in attempt at a time on a worker thread while the caller keeps polling. Poll calls
 * Start once the wait is over, then answers null until done_ is set, and Finish collects the
 * outcome. The worker writes the result and reason before done_, and Finish joins it before
 * reading them.
 */
#include "game/online/SignInRetry.h"

#include "platform/Clock.h"
#include "platform/Thread.h"

#include <algorithm>

SignInRetry::SignInRetry(Request request)
    : request_(std::move(request)), dueMs_(platform::MillisecondTicks() + kFirstWaitMs)
{
}

SignInRetry::~SignInRetry()
{
    if (attempt_)
        attempt_->Join();
}

std::unique_ptr<Online::Client> SignInRetry::Poll()
{
    if (attempt_)
        return done_.load() ? Finish() : nullptr;
    // Reading the difference as signed keeps the test right when the 32-bit millisecond count
    // wraps.
    if (!gaveUp_ && int32_t(platform::MillisecondTicks() - dueMs_) >= 0)
        Start();
    return nullptr;
}

void SignInRetry::Start()
{
    client_ = std::make_unique<Online::Client>();
    done_ = false;
    attempt_ = std::make_unique<platform::Thread>([this] {
        result_ = client_->Init(request_.host, request_.port, request_.account, request_.identity, request_.services,
                                attemptReason_);
        done_ = true;
    });
}

std::unique_ptr<Online::Client> SignInRetry::Finish()
{
    attempt_->Join();
    attempt_.reset();
    if (result_ == Online::Client::InitResult::SignedIn)
        return std::move(client_);
    client_.reset();
    reason_ = attemptReason_;
    gaveUp_ = result_ == Online::Client::InitResult::Refused;
    // Failed attempts give waits of 2000, 4000 and so on up to 32000 ms, then 60000 rather than
    // 64000.
    waitMs_ = std::min(waitMs_ * 2, kMaxWaitMs);
    dueMs_ = platform::MillisecondTicks() + waitMs_;
    return nullptr;
}
