// What the two sides of a sign-in sign: the handshake's transcript. The client's hello (plain) holds
// its ephemeral exchange key; the service answers (plain) with its long-term key and its own exchange
// key, and signs them and the client's with the long-term key; the client's proof (sealed) names the
// account and its identity key, and signs all of the above, the service's signature included, with
// its identity. Each signature thus names both exchange keys, so it is good for this one connection
// alone: a proof relayed to another service, or to another connection, does not match the
// transcript there. Only the exchange keys and the service's key travel plain.
#pragma once
#include <string>

namespace Online {

struct HandshakeTranscript {
    std::string clientExchangeKey;
    std::string serviceKey;
    std::string serviceExchangeKey;
    std::string account;
    std::string identityKey;

    // The bytes the service signs with its long-term key: the exchange keys and its own.
    std::string ServiceSigned() const;
    // The bytes the client signs with its identity: the service's, that signature, the account and
    // the identity key.
    std::string ClientSigned(const std::string& serviceSignature) const;
};

} // namespace Online
