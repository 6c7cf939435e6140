/*
 * Encrypts and opens the frames of one connection, or passes them through plain until keys exist.
 * Start turns this side's secret key and the peer's public key into two session keys: one goes at
 * once into the sending stream, the other waits for the peer's stream header. Append and Take
 * choose the sealed or the plain path by started_. Each sealed frame moves its stream's state on,
 * so frames must go out in the order they were sealed and be opened in the order they came.
 */
#include "platform/online/SecureChannel.h"

#include <cstdlib>

namespace Online {

namespace {

constexpr std::size_t kHeaderBytes = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
constexpr std::size_t kSealBytes = crypto_secretstream_xchacha20poly1305_ABYTES;
static_assert(kSealOverhead == kHeaderBytes + kSealBytes, "the wire's bound must count the library's sealing");
// A working buffer larger than this is given back after use: small frames, the many, reuse theirs,
// and a connection that once carried a large packet does not hold its size for ever.
constexpr std::size_t kKeptBufferBytes = 64 * 1024;

void GiveBackIfLarge(std::string& buffer)
{
    // Swapping with an empty temporary releases the memory; clear() would keep the capacity.
    if (buffer.capacity() > kKeptBufferBytes)
        std::string().swap(buffer);
}

unsigned char* Unsigned(std::string& text)
{
    return reinterpret_cast<unsigned char*>(text.data());
}

const unsigned char* Unsigned(const std::string& text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

void AppendLength(std::size_t length, std::string& out)
{
    // The lowest byte goes first: a length of 300 (0x012C) is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(length >> (8 * i)));
}

} // namespace

SecureChannel::SecureChannel() : publicKey_(kKeyBytes, '\0')
{
    // The library's random source and its choice of implementations; nothing here works without.
    if (sodium_init() < 0)
        std::abort();
    crypto_kx_keypair(Unsigned(publicKey_), secretKey_);
}

SecureChannel::~SecureChannel()
{
    sodium_memzero(secretKey_, sizeof secretKey_);
    sodium_memzero(receiveKey_, sizeof receiveKey_);
    sodium_memzero(&sending_, sizeof sending_);
    sodium_memzero(&receiving_, sizeof receiving_);
}

bool SecureChannel::Start(Side side, const std::string& peerKey)
{
    if (started_ || peerKey.size() != kKeyBytes)
        return false;
    unsigned char sendKey[crypto_kx_SESSIONKEYBYTES];
    const unsigned char* own = Unsigned(publicKey_);
    const unsigned char* peer = Unsigned(peerKey);
    // The two calls mirror each other: what one side derives as its sending key, the other derives
    // as its receiving key. Both sides naming the same role would get keys that do not match.
    const int made = side == Side::Client ? crypto_kx_client_session_keys(receiveKey_, sendKey, own, secretKey_, peer)
                                          : crypto_kx_server_session_keys(receiveKey_, sendKey, own, secretKey_, peer);
    sodium_memzero(secretKey_, sizeof secretKey_);
    if (made != 0)
        return false;
    // This also fills header_, which Seal puts in front of the first frame; the peer cannot open
    // anything without it.
    crypto_secretstream_xchacha20poly1305_init_push(&sending_, header_, sendKey);
    sodium_memzero(sendKey, sizeof sendKey);
    started_ = true;
    return true;
}

void SecureChannel::Append(SecureChannel* channel, Message type, const WireWriter& message, std::string& out)
{
    if (channel && channel->started_)
        channel->Seal(type, message, out);
    else
        message.AppendFrame(type, out);
}

SecureChannel::Next SecureChannel::Take(SecureChannel* channel, FrameSplitter& frames, Message& type,
                                        std::string& payload)
{
    const bool sealed = channel && channel->started_;
    // The stream cannot go on after a frame that did not open: neither can this reader.
    if (sealed && channel->broken_)
        return Next::BadSeal;
    // A sealed frame's type is inside the sealed bytes, so only the raw body can be split off
    // here; Open finds the type.
    const FrameSplitter::Next next = sealed ? frames.TakeBody(channel->opened_, kMaxSealedFrame)
                                            : frames.Take(type, payload);
    if (next == FrameSplitter::Next::None)
        return Next::None;
    if (next == FrameSplitter::Next::Bad)
        return Next::BadLength;
    if (!sealed)
        return Next::Frame;
    const bool opened = channel->Open(channel->opened_, type, payload);
    GiveBackIfLarge(channel->opened_);
    channel->broken_ = !opened;
    return opened ? Next::Frame : Next::BadSeal;
}

void SecureChannel::Seal(Message type, const WireWriter& message, std::string& out)
{
    const std::string& bytes = message.Bytes();
    std::string& plain = plain_;
    plain.assign(1, static_cast<char>(type));
    plain += bytes;
    const std::size_t header = headerSent_ ? 0 : kHeaderBytes;
    // The length counts all that follows it. For a payload of 10 bytes, plain is 11 with its type:
    // the first frame says 24 + 11 + 17 = 52, later ones 28.
    AppendLength(header + plain.size() + kSealBytes, out);
    if (!headerSent_) {
        out.append(reinterpret_cast<const char*>(header_), kHeaderBytes);
        headerSent_ = true;
    }
    // An offset rather than a pointer, because the resize may move the buffer.
    const std::size_t at = out.size();
    out.resize(at + plain.size() + kSealBytes);
    crypto_secretstream_xchacha20poly1305_push(&sending_, Unsigned(out) + at, nullptr, Unsigned(plain), plain.size(),
                                               nullptr, 0, crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
    GiveBackIfLarge(plain);
}

bool SecureChannel::Open(const std::string& body, Message& type, std::string& payload)
{
    std::size_t at = 0;
    if (!headerReceived_) {
        if (body.size() < kHeaderBytes ||
            crypto_secretstream_xchacha20poly1305_init_pull(&receiving_, Unsigned(body), receiveKey_) != 0)
            return false;
        sodium_memzero(receiveKey_, sizeof receiveKey_);
        headerReceived_ = true;
        at = kHeaderBytes;
    }
    // At least the type byte; at most the largest frame.
    if (body.size() - at < kSealBytes + 1 || body.size() - at - kSealBytes > kMaxFrame)
        return false;
    // Room for the type byte and the payload. The check above has shown that the subtraction
    // cannot wrap.
    payload.resize(body.size() - at - kSealBytes);
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_pull(&receiving_, Unsigned(payload), nullptr, &tag, Unsigned(body) + at,
                                                   body.size() - at, nullptr, 0) != 0 ||
        tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE)
        return false;
    type = static_cast<Message>(static_cast<uint8_t>(payload[0]));
    payload.erase(0, 1);
    return true;
}

} // namespace Online
