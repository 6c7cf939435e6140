// A connection's sealing after the sign-in's key exchange (libsodium): each side makes an ephemeral
// X25519 key pair (crypto_kx), the two give a key for each direction, and every frame from then on
// is one message of a crypto_secretstream_xchacha20poly1305 stream under the sender's key. A sealed
// frame on the wire is its length, then (in front of a sender's first one only) the stream's
// header, then the sealed type byte and payload. A frame that was forged, changed, replayed, cut
// out or put out of order does not open, and the stream cannot go on after it: the reader closes
// the connection. Frames before the exchange are plain; one object serves one connection's both
// directions, on one thread.
#pragma once
#include "platform/online/Wire.h"

#include <sodium.h>

#include <cstddef>
#include <string>

namespace Online {

class SecureChannel {
public:
    static constexpr std::size_t kKeyBytes = crypto_kx_PUBLICKEYBYTES;

    enum class Side { Client, Service };
    enum class Next { None, Frame, BadLength, BadSeal };

    // Makes this connection's ephemeral key pair.
    SecureChannel();
    ~SecureChannel();
    SecureChannel(const SecureChannel&) = delete;
    SecureChannel& operator=(const SecureChannel&) = delete;

    // The ephemeral public key this side sends in its hello.
    const std::string& PublicKey() const { return publicKey_; }
    // Derives both directions' keys from the peer's ephemeral public key; false for a key of the
    // wrong size or one the exchange refuses (a point of small order). Frames are sealed from then on.
    bool Start(Side side, const std::string& peerKey);
    bool Started() const { return started_; }

    // Appends the frame to out: sealed once the channel has started, plain before (or with no
    // channel).
    static void Append(SecureChannel* channel, Message type, const WireWriter& message, std::string& out);
    // The next frame of frames: opened once the channel has started, plain before (or with no
    // channel). BadLength: a length of 0 or above the bound; BadSeal: a frame that does not open, and
    // every call after one that met such a frame, whatever comes.
    static Next Take(SecureChannel* channel, FrameSplitter& frames, Message& type, std::string& payload);

private:
    void Seal(Message type, const WireWriter& message, std::string& out);
    bool Open(const std::string& body, Message& type, std::string& payload);

    std::string publicKey_;
    unsigned char secretKey_[crypto_kx_SECRETKEYBYTES];
    unsigned char receiveKey_[crypto_kx_SESSIONKEYBYTES];
    crypto_secretstream_xchacha20poly1305_state sending_;
    crypto_secretstream_xchacha20poly1305_state receiving_;
    unsigned char header_[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
    bool started_ = false;
    bool headerSent_ = false;
    bool headerReceived_ = false;
    // A frame did not open: nothing after it is taken.
    bool broken_ = false;
    // The sealed bytes of the frame being opened, and the plain bytes of the one being sealed (kept,
    // so that their memory is reused, while small).
    std::string opened_;
    std::string plain_;
};

} // namespace Online
