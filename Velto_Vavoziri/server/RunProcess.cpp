/*
 * Handles the run-process route on a worker thread: it logs the request, has FileDataDecoder plan
 * the upload from the target, body and content type, makes the run folder beneath the selected
 * project's folder and writes the files there, then adds their nodes on the main thread in one
 * step. Only a complete upload runs run.sh under a time limit, and only a result.json that decodes
 * as an action document becomes the answer. Every other path logs why and answers the not-done
 * document.
 */
#include "server/RunProcess.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/http/HttpError.h"
#include "platform/json/Json.h"
#include "platform/log/Say.h"
#include "platform/settings/Settings.h"
#include "server/FileDataDecoder.h"
#include "server/RunScript.h"
#include "workspace/ARAction.h"
#include "workspace/RunFolders.h"
#include "workspace/Selected.h"

#include <QDir>
#include <QFile>
#include <chrono>

namespace vv {

namespace {

// One line for the log, such as "POST /run/x HTTP/1.1 | Host: a | Cookie: <hidden>", with each
// header in request order.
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

// The shared exit of every failure after planning: the not-done text is both logged and answered.
http::Response notDone() {
    const std::string text = RunProcess::notDoneJson();
    say(text);
    return http::Response::json(text);
}

// The caller treats false as the step not having run (deadline passed or server stopping) and
// answers not-done.
bool onMain(const http::Request &request, const std::function<void()> &fn) {
    return runOnMainAndWait(fn, mainThreadDeadline, request.stopping.get());
}

// A setting below 1, such as 0 or 0.5, falls back to the default; 12.7 allows 12 parts.
size_t partLimit() {
    const double limit = settings::doubleValue(settings::fileServerPartLimit);
    return limit >= 1 ? size_t(limit)
                      : size_t(settings::defaultValue(settings::fileServerPartLimit).toInt());
}

} // namespace

// The items list is present but empty, so the written document carries both lists.
std::string RunProcess::notDoneJson() {
    ARAction action;
    action.items = std::vector<ItemElement>{};
    action.tasks = std::vector<ARAction::Task>{{{"do", "say"}, {"text", "not done"}}};
    return json::write(action.toJson(), json::Style::Compact);
}

http::Response RunProcess::handle(const http::Request &request, const SelectedProject &selected,
                                  files::FileSystem &fs) {
    say("runProcess");
    say(printable(request.target));
    say(printable(requestLine(request)));

    // An empty body is passed as no body, and a missing content-type as no type.
    std::optional<std::string_view> body;
    if (!request.body.empty())
        body = request.body;
    std::optional<std::string> contentType;
    if (request.hasHeader("content-type"))
        contentType = std::string(request.header("content-type"));
    UploadPlan plan;
    try {
        // A refusal keeps its status, so the client gets 400 or 413 before anything touches the
        // disk.
        plan = FileDataDecoder(request.target).plan(body, contentType, partLimit());
    } catch (const UploadRefused &e) {
        throw http::HttpError(e.status(), e.what());
    }
    // A request whose plan has no parts stores nothing.
    if (plan.partCount == 0)
        return notDone();

    const std::shared_ptr<Project> project = selected ? selected() : nullptr;
    const QString localPath = project ? project->localPath() : QString();
    // Without a project or a project folder, one "nil" is logged per planned file.
    if (localPath.isEmpty()) {
        for (size_t i = 0; i < plan.files.size(); ++i)
            say("nil");
        return notDone();
    }
    // The disk work stays on this thread; the main thread gets the nodes in one step.
    const RunFolderFiles made = makeRunFolderFiles(
        localPath, QString::fromStdString(plan.folderName), files::Links::refuse, fs);
    StoredUploads stored;
    // Without a run folder nothing is written, and `stored` stays empty.
    if (made.folder)
        stored = FileDataDecoder::write(*made.folder, plan.files);
    std::vector<ReceivedFile> received;
    received.reserve(stored.files.size());
    for (size_t i = 0; i < stored.files.size(); ++i) {
        const FileUpload &file = stored.files[i];
        const QString name = QString::fromStdString(file.ref.filename);
        const QByteArrayView bytes(file.body.data(), qsizetype(file.body.size()));
        // newOnDisk runs parallel to files: a file new on disk gets a node under the run process,
        // and any other file is carried only by its bytes.
        received.push_back(stored.newOnDisk[i] ? ReceivedFile::withNode(made.process, name, bytes)
                                               : ReceivedFile::fromBytes(name, bytes));
    }
    // What is on disk is listed even when a later part failed; the script then does not run on
    // a partial upload.
    if (made.runsThere && !onMain(request, [&] { addRunNodes(*project, made, received); }))
        return notDone();
    // A failed run-folder step, an upload with no files or a partly stored one never reaches the
    // script.
    if (!made.folder || stored.files.empty() || !stored.complete)
        return notDone();
    const QString runFolder = made.folder->path();

    const double seconds = settings::doubleValue(settings::runScriptTimeout);
    // The setting is in seconds: 2.5 gives 2500 ms, and 0 or less gives 60 s.
    const auto limit =
        std::chrono::milliseconds(seconds > 0 ? static_cast<long long>(seconds * 1000) : 60'000);
    // Scripts name the uploaded files by their place in the project ("run/<name>/cam.jpg"), as
    // the device's own scripts do: they run in the project folder.
    const ScriptResult run =
        runScript(QStringLiteral("/bin/zsh"), QDir(runFolder).filePath(QStringLiteral("run.sh")),
                  localPath, limit, request.stopping.get());
    // A failure, timeout, stop or unstarted shell all log the script's error and answer not-done.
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
        // The answer is decoded and written again in compact form, so keys the decoder drops never
        // reach the client.
        const ARAction action = ARAction::decode(std::string_view(text.constData(), text.size()));
        return http::Response::json(json::write(action.toJson(), json::Style::Compact));
    } catch (const std::exception &e) {
        say(std::string("result.json is no action document: ") + e.what());
        return notDone();
    }
}

} // namespace vv
