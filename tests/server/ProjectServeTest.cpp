#include "server/ProjectServe.h"

#include "platform/settings/Settings.h"
#include "server/FileServer.h"
#include "support/ProjectFolder.h"
#include "workspace/Project.h"

#include <gtest/gtest.h>

using vv::Project;

TEST(Serve, StartsOnceStopsAndNeedsAFolder) {
    vv::settings::setValue(vv::settings::networkInterface, QStringLiteral("lo"));
    auto bare = Project::create();
    serve(*bare, true, {}, {});
    EXPECT_FALSE(bare->fileServer()); // it would serve the current directory
    serve(*bare, false, {}, {});
    EXPECT_FALSE(bare->fileServer());

    vv::test::ProjectFolder f;
    serve(*f.project, true, {}, {});
    const auto server = f.project->fileServer();
    ASSERT_TRUE(server);
    EXPECT_EQ(server->rootPath(), f.project->localPath());
    EXPECT_EQ(server->host(), "127.0.0.1");
    // Starting while already running keeps the same server object.
    serve(*f.project, true, {}, {});
    EXPECT_EQ(f.project->fileServer(), server);
    serve(*f.project, false, {}, {});
    EXPECT_EQ(server->state(), vv::FileServer::State::Idle);
    EXPECT_EQ(f.project->fileServer(), server); // kept for the next start
    serve(*f.project, true, {}, {});
    EXPECT_EQ(f.project->fileServer(), server);
    EXPECT_NE(server->state(), vv::FileServer::State::Idle);
    serve(*f.project, false, {}, {});

    f.project->setUseTLS(true); // changed meanwhile: a new server
    serve(*f.project, true, {}, {});
    EXPECT_NE(f.project->fileServer(), server);
    EXPECT_TRUE(f.project->fileServer()->useTLS());
    serve(*f.project, false, {}, {});
    vv::settings::setValue(vv::settings::networkInterface,
                           vv::settings::defaultValue(vv::settings::networkInterface));
}
