// A fake of the router around a link object during the handshake
// (ILinkWorld): permissions, the local password check, and the
// authentication service, whose answers wait until the test runs them
// (RunService: the stand-in server's logic answers). No test framework
// inside, so the fuzz target uses it too.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "asns/conn_crypto.h"
#include "asns_sim.h"

namespace linktest {

// The router around the acceptor: permissions, the local password check and
// the authentication service, whose answers wait until the pump runs them.
struct FakeWorld : NS_RouterAsNs::ILinkWorld {
    using CConnCrypto = NS_RouterAsNs::CConnCrypto;
    ~FakeWorld() {
        for (auto& r : resolves) r.link->Release();
        for (auto& r : requests) r.link->Release();
    }
    bool IncomingLocalPermitted() override { return true; }
    bool IncomingRemotePermitted() override { return remote_permitted; }
    std::string NodeName() override { return node; }
    std::string OwnAddress() override { return node + ".router"; }
    bool IsRootNode() override { return root; }
    void SetOperList(const std::string& list) override { oper_list = list; }
    void ClearNodeNameOnMainThread() override { node_cleared = true; }
    ZvErrCode CheckLocalPassword(const std::string& app, const std::string& password,
                                 bool is_local) override {
        checked.push_back(app + "/" + password + (is_local ? "/local" : "/remote"));
        return password == "good" || (password.empty() && is_local) ? 0
                                                                    : zverr::MQCRYPT_BAD_AUTH_INFO;
    }
    ZvErrCode ResolveService(CConnCrypto* link, uint32_t generation, const std::string& name, int,
                             uint32_t, uint32_t) override {
        link->AddRef();
        resolves.push_back({link, generation, name});
        return 0;
    }
    ZvErrCode SendToAuthService(CConnCrypto* link, const std::string& to, const std::string&,
                                const NS_RouterAsNs::handshake::Bytes& body, int,
                                uint64_t& id) override {
        link->AddRef();
        id = next_id++;
        requests.push_back({link, id, to, body});
        return 0;
    }

    struct Resolve {
        CConnCrypto* link;
        uint32_t generation;
        std::string name;
    };
    struct Request {
        CConnCrypto* link;
        uint64_t id;
        std::string to;
        NS_RouterAsNs::handshake::Bytes body;
    };
    bool remote_permitted = true, root = false, node_cleared = false;
    std::string node = "R", oper_list;
    std::vector<std::string> checked;
    std::deque<Resolve> resolves;
    std::deque<Request> requests;
    uint64_t next_id = 1;

    // Answers what is pending; true when there was something.
    bool RunService(const asns_sim::Config& service) {
        bool moved = false;
        while (!resolves.empty()) {
            Resolve r = resolves.front();
            resolves.pop_front();
            r.link->OnServiceResolved(r.generation, "R.ASNS");
            r.link->Release();
            moved = true;
        }
        while (!requests.empty()) {
            Request r = requests.front();
            requests.pop_front();
            const asns_sim::Answer a =
                asns_sim::HandleRequest(service, r.body.data(), r.body.size());
            r.link->OnAuthServiceReply(r.id, NS_RouterAsNs::handshake::kAuthCategory, a.result,
                                       r.to, a.body);
            r.link->Release();
            moved = true;
        }
        return moved;
    }
};

}  // namespace linktest
