#pragma once
// The project's local file server switch. The project only holds its server; making and starting
// one is this layer's business, so the project model needs nothing of the server.
//
// Threads: main thread only.

#include "server/Certificates.h"
#include "workspace/Selected.h"

namespace vv {

// Starts the project's file server on the project folder, at the configured interface's address:
// made on first use, started again after a stop, made anew when the folder, address or TLS
// changed; a running server ignores the call. A project without folder starts nothing (it would
// serve the process's current directory). Off stops it. A server made here runs the run processes
// of the project `runProject` gives (the selected one in the application) and waits at a TLS
// start for the pair `renewals` is making (the application's).
void serve(Project &project, bool on, const SelectedProject &runProject,
           const CertificateRenewals &renewals);

} // namespace vv
