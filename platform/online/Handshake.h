// What the two sides of a sign-in sign: the handshake's transcript. The client's hello names the
// account, its identity key and its ephemeral exchange key; the service answers with its long-term
// key and its own exchange key, and signs all of it with the long-term key; the client then signs
// all of that and the service's signature with its identity. Each signature thus names both
// exchange keys, so it is good for this one connection alone: a proof relayed to another service,
// or to another connection, does not match the transcript there.
#pragma once
#include <string>

namespace Online {

struct HandshakeTranscript {
    std::string account;
    std::string identityKey;
    std::string clientExchangeKey;
    std::string serviceKey;
    std::string serviceExchangeKey;

    // The bytes the service signs with its long-term key.
    std::string ServiceSigned() const;
    // The bytes the client signs with its identity: the service's and that signature.
    std::string ClientSigned(const std::string& serviceSignature) const;
};

} // namespace Online
