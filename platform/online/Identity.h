// A user's identity on the online service, and the service's own long-term key: an Ed25519 key pair
// (made and used for signing with Nettle; signatures checked with libsodium's strict check). The
// client keeps the private key in a file of its own and signs the sign-in's handshake with it; the
// service checks the signature against the public key and derives the user's id from that key, so
// an id cannot be had by choosing a name.
#pragma once
#include <cstdint>
#include <string>

namespace Online {

class Identity {
public:
    static constexpr std::size_t kKeyBytes = 32;
    static constexpr std::size_t kSignatureBytes = 64;

    // A key pair made now from the system's random source (nothing is stored).
    static Identity Generate();
    // The key pair kept at path, made and stored there (readable by its owner only) when no file of
    // that name exists; false with the reason (naming the file) in error when the file is bad, cannot
    // be read (a link to a missing file, a file of another user) or cannot be written.
    static bool LoadOrCreate(const std::string& path, Identity& identity, std::string& error);

    // The 32 bytes of the public key.
    const std::string& PublicKey() const { return publicKey_; }
    // The signature of message (64 bytes).
    std::string Sign(const std::string& message) const;
    // True when signature is publicKey's signature of message; false for keys or signatures of a
    // bad size, keys that are not points of full order (such as the small-order ones, for which a
    // signature could be made without any private key) and signatures not in their one canonical form.
    static bool Verify(const std::string& publicKey, const std::string& message, const std::string& signature);
    // True when publicKey is 32 bytes encoding a point of the curve's full-order group in its
    // canonical form: a key someone can hold the private half of.
    static bool ValidKey(const std::string& publicKey);
    // A user id of a public key: an individual account id whose 32 account bits are the first
    // bits of a SHA-256 digest (never 0): of the key alone for attempt 0, the id a key is first
    // offered; of the key and the attempt's number for the others, the ids offered in turn when
    // that one is taken by another key (KnownKeys.h).
    static uint64_t UserIdOf(const std::string& publicKey, uint32_t attempt = 0);

private:
    enum class Stored { Loaded, Missing, Unreadable };
    // The key pair kept at path; Missing when no file of that name exists.
    static Stored Load(const std::string& path, Identity& identity, std::string& error);

    std::string privateKey_;
    std::string publicKey_;
};

// The name of the file that keeps an account's key in a settings folder: each account name a
// program signs in with has a key of its own ("online-identity-" and 16 hex digits of the name's
// SHA-256 digest, ".key").
std::string IdentityFileName(const std::string& account);

// Bytes as lower-case hex digits, and back (false for anything but pairs of such digits).
std::string ToHex(const std::string& bytes);
bool FromHex(const std::string& text, std::string& bytes);

} // namespace Online
