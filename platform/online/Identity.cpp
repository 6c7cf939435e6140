/*
 * Keeps a user's Ed25519 key pair and what follows from it: the key file, signatures and the
 * numeric user id. LoadOrCreate first tries Load and, only when no file exists, makes a pair with
 * Generate and puts it in place through a temporary file. The file holds just the private key in
 * hex, and the public key is computed from it on each load. Signing uses nettle, while checking
 * keys and signatures uses libsodium.
 */
#include "platform/online/Identity.h"

#include "platform/online/StoreFile.h"

#include <nettle/eddsa.h>
#include <nettle/sha2.h>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Online {

namespace {

// The lower 32 bits are zero, which leaves room for UserIdOf to put the account number there with
// a plain OR.
constexpr uint64_t kUserIdBase = 0x0110000100000000ull;

const uint8_t* Bytes(const std::string& text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

// getrandom may hand over fewer bytes than asked or be interrupted by a signal, so the loop goes
// on until the string is full. Any other error gives false, and bytes must not be used then.
bool RandomBytes(std::string& bytes, std::size_t count)
{
    bytes.assign(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0 && errno != EINTR)
            return false;
        if (got > 0)
            filled += static_cast<std::size_t>(got);
    }
    return true;
}

// Returns the 32 raw bytes of the SHA-256 digest, not hex text.
std::string Digest(const std::string& bytes)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), Bytes(bytes));
    std::string digest(SHA256_DIGEST_SIZE, '\0');
    sha256_digest(&context, digest.size(), reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

} // namespace

std::string ToHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// Takes lower-case digits only, the form ToHex writes. On false, bytes may hold the part converted
// so far. As an example, "7f" gives 7 * 16 + 15 = 127.
bool FromHex(const std::string& text, std::string& bytes)
{
    auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    // An odd length is refused first, since the loop reads text[i + 1] for each pair.
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

std::string IdentityFileName(const std::string& account)
{
    // Hashing the account keeps its characters, such as a slash, out of the file name. Eight
    // digest bytes make 16 hex digits, and the same account gives the same name each time.
    return "online-identity-" + ToHex(Digest(account).substr(0, 8)) + ".key";
}

Identity Identity::Generate()
{
    std::string privateKey;
    // There is no fallback for failed random bytes: a predictable private key would let others
    // sign as this user, so the program stops.
    if (!RandomBytes(privateKey, kKeyBytes))
        std::abort();
    Identity identity;
    identity.privateKey_ = privateKey;
    identity.publicKey_.assign(kKeyBytes, '\0');
    ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(identity.publicKey_.data()), Bytes(privateKey));
    return identity;
}

// identity is changed only when the result is Loaded, and error is written only for Unreadable.
// Missing is kept apart because it alone allows LoadOrCreate to make a new key.
Identity::Stored Identity::Load(const std::string& path, Identity& identity, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        // Saved at once, because the calls that follow may change errno.
        const int cause = errno;
        // A name that exists (a link to a missing file, a file of another user) is no missing key:
        // one made now would not be kept there.
        struct stat status {};
        // lstat does not follow links, so it succeeds on a link whose target is missing and fails
        // when the name itself is absent.
        if (cause == ENOENT && lstat(path.c_str(), &status) != 0)
            return Stored::Missing;
        error = "cannot read the identity file " + path + ": " +
                (cause == ENOENT ? std::string("it links to a missing file") : std::string(std::strerror(cause)));
        return Stored::Unreadable;
    }
    std::string line, key;
    std::getline(file, line);
    if (!FromHex(line, key) || key.size() != kKeyBytes) {
        error = "the identity file " + path + " does not hold a key";
        return Stored::Unreadable;
    }
    identity.privateKey_ = key;
    identity.publicKey_.assign(kKeyBytes, '\0');
    ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(identity.publicKey_.data()), Bytes(key));
    return Stored::Loaded;
}

bool Identity::LoadOrCreate(const std::string& path, Identity& identity, std::string& error)
{
    const Stored stored = Load(path, identity, error);
    // An unreadable file is an error and not a reason to make a new key: the user id comes from
    // the key, so a new one would turn the user into somebody else.
    if (stored != Stored::Missing)
        return stored == Stored::Loaded;
    Identity made = Generate();
    // A temporary file of this call's own (mode 0600), synced and linked to path only when whole.
    std::string temporary = StoreFile::TemporaryFor(path);
    const int fd = mkstemp(temporary.data());
    const std::string text = ToHex(made.privateKey_) + "\n";
    // The steps stop at the first failure, so nothing is written to a bad descriptor. A short
    // write counts as a failure, and the sync comes before link so that the final name does not
    // appear ahead of the key's bytes.
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    // Two programs making the key at once: the first link wins and the other reads its key (once:
    // a name that appeared and still cannot be read is refused).
    if (!written || link(temporary.c_str(), path.c_str()) != 0) {
        // Kept before unlink can change errno. link, unlike rename, fails with EEXIST when the
        // name is taken instead of replacing the file, and that is how the loser of a race learns
        // of the other key.
        const int cause = errno;
        unlink(temporary.c_str());
        if (written && cause == EEXIST) {
            const Stored again = Load(path, identity, error);
            if (again == Stored::Missing)
                error = "cannot read the identity file " + path + ": it went while it was made";
            return again == Stored::Loaded;
        }
        error = "cannot write the identity file " + path + ": " + std::strerror(cause);
        return false;
    }
    // Both names lead to the same file by now, so removing the temporary one leaves the key under
    // path.
    unlink(temporary.c_str());
    // The key is whole in its file already; a folder that cannot be synced only leaves the name to
    // the system's own writing.
    std::string unsynced;
    StoreFile::SyncFolderOf(path, unsynced);
    // The caller's identity is set only now, once the key has its place on disk; every failure
    // above leaves the new key unused.
    identity = made;
    return true;
}

std::string Identity::Sign(const std::string& message) const
{
    std::string signature(kSignatureBytes, '\0');
    ed25519_sha512_sign(Bytes(publicKey_), Bytes(privateKey_), message.size(), Bytes(message),
                        reinterpret_cast<uint8_t*>(signature.data()));
    return signature;
}

bool Identity::Verify(const std::string& publicKey, const std::string& message, const std::string& signature)
{
    // ValidKey has to come first for another reason too: it initialises libsodium before the call
    // below. The size check matters because that call takes no length for the signature and reads
    // a fixed number of bytes.
    if (!ValidKey(publicKey) || signature.size() != kSignatureBytes)
        return false;
    return crypto_sign_verify_detached(Bytes(signature), Bytes(message), message.size(), Bytes(publicKey)) == 0;
}

bool Identity::ValidKey(const std::string& publicKey)
{
    // sodium_init may be called repeatedly and gives a negative value only on failure, so each
    // check can start with it.
    if (sodium_init() < 0)
        std::abort();
    // The size is tested before the point check, which reads a fixed number of bytes whatever the
    // string holds. The point check also refuses keys of small order, for which a signature proves
    // little.
    return publicKey.size() == kKeyBytes && crypto_core_ed25519_is_valid_point(Bytes(publicKey)) == 1;
}

// Attempt 0 hashes the key alone; any other number is appended as four bytes, lowest first, so the
// same key can yield a different id. Attempt 1 adds 01 00 00 00. The same key and attempt give the
// same id each time.
uint64_t Identity::UserIdOf(const std::string& publicKey, uint32_t attempt)
{
    std::string hashed = publicKey;
    for (int i = 0; attempt != 0 && i < 4; ++i)
        hashed += static_cast<char>((attempt >> (8 * i)) & 0xFF);
    const std::string digest = Digest(hashed);
    uint32_t account = 0;
    // Builds the number from the first four digest bytes, lowest first: 78 56 34 12 gives
    // 0x12345678. The inner cast keeps bytes from 0x80 up from being sign-extended over the
    // others.
    for (int i = 0; i < 4; ++i)
        account |= static_cast<uint32_t>(static_cast<uint8_t>(digest[i])) << (8 * i);
    // An account number of 0 becomes 1, so no user gets the bare base as id.
    return kUserIdBase | (account == 0 ? 1u : account);
}

} // namespace Online
