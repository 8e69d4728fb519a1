#pragma once
// A web server on 127.0.0.1 for the tests of web samples: /samples/<name> answers the text given
// by serve(), /slow never answers, /big answers more than a sample may hold, anything else 404.

#include "platform/http/Server.h"

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vv::test {

class LoopbackServer {
public:
    LoopbackServer() : server_(settings()) {
        server_.router().get("/samples/:name", [this](const http::Request &request) {
            std::lock_guard lock(mutex_);
            const auto it = texts_.find(std::string(request.param("name")));
            if (it == texts_.end())
                return http::Response::text(404, "not found");
            return http::Response::json(it->second);
        });
        server_.router().add("GET", "/slow", [this](const http::Request &, http::Responder r) {
            std::lock_guard lock(mutex_);
            parked_.push_back(std::move(r)); // answered never; dropped when the server stops
        });
        server_.router().get("/big", [](const http::Request &) {
            return http::Response::json(std::string(17 * 1024 * 1024, ' ') + "{}");
        });
        server_.start();
    }
    ~LoopbackServer() {
        server_.stop(std::chrono::milliseconds(500));
        std::lock_guard lock(mutex_);
        parked_.clear();
    }

    void serve(const std::string &name, const std::string &text) {
        std::lock_guard lock(mutex_);
        texts_[name] = text;
    }
    QString url(const QString &path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.port()).arg(path);
    }

private:
    static http::ServerSettings settings() {
        http::ServerSettings s;
        s.host = "127.0.0.1";
        s.eventLoops = 1;
        s.workerThreads = 1;
        s.logLevel = http::LogLevel::Error;
        return s;
    }
    std::mutex mutex_;
    std::map<std::string, std::string> texts_;
    std::vector<http::Responder> parked_;
    http::Server server_;
};

} // namespace vv::test
