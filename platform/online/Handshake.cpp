#include "platform/online/Handshake.h"

#include "platform/online/Wire.h"

#include <sodium.h>

namespace Online {

namespace {

// What each signature covers in front of the transcript's digest, so that neither side's signature
// serves as the other's, nor a signature made for anything else as either.
constexpr char kServiceContext[] = "tessaly-online/3 service hello";
constexpr char kClientContext[] = "tessaly-online/3 client proof";

// The context and the BLAKE2b digest of the values, each with its count so that no two transcripts
// give the same bytes.
std::string Signed(const char* context, std::size_t contextBytes, std::initializer_list<const std::string*> values)
{
    WireWriter transcript;
    for (const std::string* value : values)
        transcript.Text(*value);
    std::string digest(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(transcript.Bytes().data()), transcript.Bytes().size(),
                       nullptr, 0);
    return std::string(context, contextBytes) + digest;
}

} // namespace

std::string HandshakeTranscript::ServiceSigned() const
{
    const std::string tag = kProtocolTag;
    return Signed(kServiceContext, sizeof kServiceContext,
                  {&tag, &clientExchangeKey, &serviceKey, &serviceExchangeKey});
}

std::string HandshakeTranscript::ClientSigned(const std::string& serviceSignature) const
{
    const std::string tag = kProtocolTag;
    return Signed(kClientContext, sizeof kClientContext,
                  {&tag, &clientExchangeKey, &serviceKey, &serviceExchangeKey, &serviceSignature, &account,
                   &identityKey});
}

} // namespace Online
