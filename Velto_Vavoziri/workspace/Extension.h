#pragma once
// One extension record: a service, detector, workflow, catalog or curation that the companion
// app can install. An extension file holds a JSON array of them. A plain value, callable from any
// thread.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

struct Extension {
    std::string type = "undefined";
    std::string category = "undefined";
    long long version = 1;
    std::string id;
    std::string name;
    std::string desc;
    std::string vars;
    std::string ref;
    std::string orga;
    std::string email;
    std::string srcURL;
    std::string logoURL;
    std::string orgaURL;
    // A path beginning with "$SERVER/" stands for the project's local server.
    std::string dataURL;
    // How the data travels, such as "GET:JSON" or "POST:CONTEXT".
    std::string dataTransfer;
    std::string validUntil = "1999-09-19";
    // Never read from a file: a record always starts without a validation.
    std::string lastValidation;
    std::string preCondition;
    bool enabled = true;

    // Reads one record from a JSON object. Throws ContentError on a missing required key or a
    // value of the wrong type; "Interiour" is read as "Interior".
    static Extension fromJson(const nlohmann::json &object);
    // Reads an extension file: a JSON array of records. Throws ContentError.
    static std::vector<Extension> decodeList(std::string_view text);

    // All nineteen keys in declaration order.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const Extension &, const Extension &) = default;
};

} // namespace vv
