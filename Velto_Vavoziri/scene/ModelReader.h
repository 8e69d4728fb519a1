#pragma once
// Reads 3D model files (glTF and GLB, OBJ with its material file, COLLADA, FBX, STL, PLY and the
// rest of the model library's list) into scene-graph nodes, through the model reader program
// (tools/modelreader): one short-lived process per model, with a memory and a CPU-time limit, no
// network, and its standard error kept apart. The program decodes the model's pictures too, so
// no decoder in the application ever sees a model's bytes. A model that crashes the model library
// or an image decoder, or makes them take all memory or time, ends that process only; the answer
// it writes is checked strictly (ModelAnswer.h) before nodes are built from it here.
//
// A file on disk may pull in files of its own folder (material files and textures beside it);
// bytes from the network, and downloaded files kept in the cache, are read alone and may pull in
// no other file. USD files and the other platform's scene files cannot be read here.
//
// At most `helpers` models are read at once; further reads wait their turn.
//
// Starting the program costs a fraction of a second of loading libraries, so one is kept started
// ahead (a spare): it loads its libraries and waits, and takes its limits and its model's name
// from the first bytes of its standard input, before it looks at the model. It still reads one
// model and ends; the next spare is started once the main thread is free. The first spare is
// started by the first read, or by prepare() where a model is about to come; a process that reads
// no model starts none. Destroying the reader kills its spare.
//
// Threads: read() blocks, on any thread but the main one; readAsync() may be called from any
// thread and calls its completion on the main thread. Destroying the reader, or the application
// quitting, stops the reads under way; their completions then never run.

#include "platform/sg/Node.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vv {

struct ModelReaderOptions {
    // The reader program; by default the one beside the application.
    QString program;
    unsigned memoryMegabytes = 2048;
    // The processor time of one read: at least `seconds`, `secondsPerMegabyte` for each megabyte
    // of the model file, at most `maxSeconds` (see cpuSeconds).
    unsigned seconds = 30;
    int helpers = 4;
    // Passed on to the program after the others (tests make it overrun its limits).
    QStringList extraArguments;
    double secondsPerMegabyte = 2;
    unsigned maxSeconds = 600;
    // The wall-clock time of a read, per second of its CPU limit (and 2 s beyond): a reader that
    // gets a quarter of a core on a busy machine still meets its CPU limit first, and one blocked
    // on something other than the CPU (a slow disk) is given up in the end.
    unsigned wallSecondsPerCpuSecond = 4;

    // The processor-time limit of reading a model file of `bytes`. Reading takes longer the more
    // the model holds, and longer again on a busy machine (a 50 MB GLB of 1.4 million vertices
    // took 16 s, and sometimes over 30 s, while every core was busy): a large model gets time in
    // proportion, and nothing gets more than the ceiling.
    unsigned cpuSeconds(qint64 bytes) const;
};

class ModelReader {
public:
    struct Request {
        enum class Source {
            File,      // the file at `path`, with the files of its folder
            FileAlone, // the bytes of the file at `path`, and no other file
            Bytes,     // `bytes`, and no file at all
        };
        Source source = Source::File;
        QString path;
        QByteArray bytes;
        // Tells the format by its extension when the bytes are read alone.
        QString name;

        static Request file(const QString &path) { return {Source::File, path, {}, path}; }
        static Request fileAlone(const QString &path, const QString &name) {
            return {Source::FileAlone, path, {}, name};
        }
        static Request fromBytes(const QByteArray &bytes, const QString &name) {
            return {Source::Bytes, {}, bytes, name};
        }
    };

    struct Result {
        // The root of the model: its children are the model's top-level nodes. Null on failure.
        sg::NodePtr root;
        // Why there is no root. With readerStopped it completes "could not read <name>: ..."
        // ("the model reader stopped (signal 11)", "the model reader needs more than 2048 MB",
        // "the model reader took longer than 30 s", ...); without it, the model library read the
        // file and said why it could not make a model of it.
        QString error;
        bool readerStopped = false;
        // Read by a spare rather than by a program started for it.
        bool spare = false;
    };

    explicit ModelReader(ModelReaderOptions options = {});
    ~ModelReader();
    ModelReader(const ModelReader &) = delete;
    ModelReader &operator=(const ModelReader &) = delete;

    // The reader program beside the running application; in a build tree, the one built there.
    static QString installedProgram();

    // USD and USDZ, and SceneKit's own scene files: nothing on Linux reads them.
    static bool isUnreadableOnLinux(const QString &fileName);

    const ModelReaderOptions &options() const;

    // Starts a spare now, when there is none, so that a model about to arrive does not wait for
    // the program to start. Any thread (the spare is started on the main thread).
    void prepare();
    // The process id of the spare waiting now, or 0.
    qint64 spareProcessId() const;

    Result read(const Request &request) const;
    void readAsync(Request request, std::function<void(Result)> done);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vv
