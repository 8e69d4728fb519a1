#include "server/RunProcess.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/http/HttpError.h"
#include "platform/json/Json.h"
#include "platform/log/Say.h"
#include "platform/settings/Settings.h"
#include "server/FileDataDecoder.h"
#include "server/RunScript.h"
#include "workspace/ARAction.h"
#include "workspace/ProjectScaffolds.h"
#include "workspace/Selected.h"

#include <QDir>
#include <QFile>
#include <chrono>

namespace vv {

namespace {

std::string requestLine(const http::Request &request) {
    std::string line = request.method + " " + request.target + " HTTP/" +
                       std::to_string(request.versionMajor) + "." +
                       std::to_string(request.versionMinor);
    for (const http::Header &h : request.headers) {
        // Credentials never reach the log.
        const bool secret = http::equalsIgnoringCase(h.name, "authorization") ||
                            http::equalsIgnoringCase(h.name, "proxy-authorization") ||
                            http::equalsIgnoringCase(h.name, "cookie");
        line += " | " + h.name + ": " + (secret ? std::string("<hidden>") : h.value);
    }
    return line;
}

http::Response notDone() {
    const std::string text = RunProcess::notDoneJson();
    say(text);
    return http::Response::json(text);
}

bool onMain(const http::Request &request, const std::function<void()> &fn) {
    return runOnMainAndWait(fn, mainThreadDeadline, request.stopping.get());
}

} // namespace

std::string RunProcess::notDoneJson() {
    ARAction action;
    action.items = std::vector<ItemElement>{};
    action.tasks = std::vector<ARAction::Task>{{{"do", "say"}, {"text", "not done"}}};
    return json::write(action.toJson(), json::Style::Compact);
}

RunProcessProject RunProcess::projectFrom(SelectedProject selected) {
    if (!selected)
        selected = [] { return std::shared_ptr<Project>(); };
    RunProcessProject p;
    p.localPath = [selected] {
        auto project = selected();
        return project ? project->localPath() : QString();
    };
    p.addRunFolder = [selected](const std::string &target) {
        auto project = selected();
        if (const auto name = runFolderName(target); project && name)
            addRunFolder(*project, QString::fromStdString(*name));
    };
    p.addReceivedFile = [selected](const std::string &filename, const std::string &target) {
        auto project = selected();
        if (const auto name = runFolderName(target); project && name)
            addReceivedFile(*project, QString::fromStdString(filename),
                            QString::fromStdString(*name));
    };
    return p;
}

http::Response RunProcess::handle(const http::Request &request, const RunProcessProject &project) {
    say("runProcess");
    say(printable(request.target));
    say(printable(requestLine(request)));

    std::optional<std::string_view> body;
    if (!request.body.empty())
        body = request.body;
    std::optional<std::string> contentType;
    if (request.hasHeader("content-type"))
        contentType = std::string(request.header("content-type"));
    UploadPlan plan;
    try {
        plan = FileDataDecoder(request.target).plan(body, contentType);
    } catch (const UploadRefused &e) {
        throw http::HttpError(e.status(), e.what());
    }

    QString localPath;
    if (plan.partCount > 0 && !onMain(request, [&] {
            project.addRunFolder(request.target);
            localPath = project.localPath();
        }))
        return notDone();
    const QString runFolder =
        localPath.isEmpty() ? QString()
                            : QDir(localPath).filePath(QStringLiteral("run/") +
                                                       QString::fromStdString(plan.folderName));
    StoredUploads stored;
    if (runFolder.isEmpty()) {
        for (size_t i = 0; i < plan.files.size(); ++i)
            say("nil");
    } else {
        stored = FileDataDecoder::write(runFolder, plan.files);
    }
    // What is on disk is listed even when a later part failed; the script then does not run on
    // a partial upload.
    if (!stored.files.empty() && !onMain(request, [&] {
            for (const FileDataRef &ref : stored.files)
                project.addReceivedFile(ref.filename, request.target);
        }))
        return notDone();
    if (stored.files.empty() || !stored.complete)
        return notDone();

    const double seconds = settings::doubleValue(settings::runScriptTimeout);
    const auto limit =
        std::chrono::milliseconds(seconds > 0 ? static_cast<long long>(seconds * 1000) : 60'000);
    // Scripts name the uploaded files by their place in the project ("run/<name>/cam.jpg"), as
    // the device's own scripts do: they run in the project folder.
    const ScriptResult run =
        runScript(QStringLiteral("/bin/zsh"), QDir(runFolder).filePath(QStringLiteral("run.sh")),
                  localPath, limit, request.stopping.get());
    if (!run.succeeded()) {
        say(run.error);
        return notDone();
    }

    QFile result(QDir(runFolder).filePath(QStringLiteral("result.json")));
    if (!result.open(QIODevice::ReadOnly)) {
        say("cannot read result.json: " + result.errorString());
        return notDone();
    }
    const QByteArray text = result.readAll();
    try {
        const ARAction action = ARAction::decode(std::string_view(text.constData(), text.size()));
        return http::Response::json(json::write(action.toJson(), json::Style::Compact));
    } catch (const std::exception &e) {
        say(std::string("result.json is no action document: ") + e.what());
        return notDone();
    }
}

} // namespace vv
