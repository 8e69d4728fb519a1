// The model preview window: the picker and size text follow the model after it is shown, the
// model is drawn, and picking another unit rescales it.
#include "scene/ModelView.h"

#include "platform/render/SceneView.h"
#include "support/GlbWriter.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vv;

TEST(ModelView, showsTheModelWithItsUnitAndSize) {
    ModelSources sources;
    QTemporaryDir dir;
    // A 1.8 m figure authored in millimetres.
    auto body = test::glbBox("Body", 500, 1800, 300);
    body.color[0] = 0.9f, body.color[1] = 0.2f, body.color[2] = 0.1f;
    body.translation[1] = 900;
    ASSERT_TRUE(test::writeFile(dir.filePath("figure.glb"), test::makeGlb({body})));

    ModelView view(sources, QUrl::fromLocalFile(dir.filePath("figure.glb")));
    view.resize(900, 600);
    view.show();
    auto *size = view.findChild<QLineEdit *>("wxdxh");
    ASSERT_TRUE(size);
    EXPECT_FALSE(size->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return size->text() == "0.50x0.30x1.80"; }))
        << size->text().toStdString();
    auto *mm = view.findChild<QPushButton *>("0.001:mm");
    ASSERT_TRUE(mm);
    EXPECT_TRUE(mm->isChecked());
    EXPECT_EQ(view.preview().node()->scale().x, double(0.001f));

    // The figure stands on the floor, 1.8 m tall, seen from 0.7 m: it fills the view's middle.
    // Grabbing draws the frame, once the view has its GL context.
    ASSERT_TRUE(test::waitUntil([&] { return view.sceneView()->isValid(); }));
    const QImage shown = view.sceneView()->grabFramebuffer();
    const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_GT(middle.red(), 120);
    EXPECT_LT(middle.blue(), 90);
    const QString shot = qEnvironmentVariable("VV_SCREENSHOT_DIR");
    if (!shot.isEmpty())
        view.grab().save(shot + "/model-preview.png");

    auto *tenfold = view.findChild<QPushButton *>("10:10x");
    ASSERT_TRUE(tenfold);
    tenfold->click();
    EXPECT_EQ(view.preview().selectedScale(), "10:10x");
    EXPECT_EQ(size->text(), "5000.00x3000.00x18000.00");
    EXPECT_FALSE(mm->isChecked());
}

TEST(ModelView, saysWhyAModelCannotBeShown) {
    ModelSources sources;
    ModelView view(sources, QUrl::fromLocalFile(test::fixture("models/null-read.dae")));
    view.resize(600, 400);
    view.show();
    auto *problem = view.findChild<QLabel *>("modelProblem");
    ASSERT_TRUE(problem);
    ASSERT_TRUE(test::waitUntil([&] { return problem->isVisible(); }));
    EXPECT_EQ(problem->text(), "This model cannot be shown: the model reader stopped (signal 11).");
    EXPECT_EQ(problem->text(), view.preview().problemText());

    ModelView readable(sources, QUrl::fromLocalFile(test::fixture("render/cube.obj")));
    readable.show();
    ASSERT_TRUE(test::waitUntil([&] { return readable.preview().modelNode()->isLoaded(); }));
    EXPECT_FALSE(readable.findChild<QLabel *>("modelProblem")->isVisible());
}
