/*
 * Returns the starting texts of new elements: action documents, service-style records and catalog
 * items as JSON, a curation page as HTML, and a shell script. The action texts go through
 * withSchema, which puts the schema URL in place of a marker, so each begins with a "$schema" key.
 * The other texts are returned exactly as written. Placeholders such as $SERVER, $ID and $FOLDER
 * stay in the text untouched here.
 */
#include "workspace/ElementTemplates.h"

#include "workspace/ARAction.h"

namespace vv::templates {
namespace {

// The action texts name the schema through this marker, so that the URL is defined once.
QString withSchema(const char *text) {
    // replace() substitutes every occurrence of the marker, not just the first.
    return QString::fromUtf8(text).replace(QStringLiteral("@schema@"),
                                           QString::fromLatin1(actionSchemaURL));
}

} // namespace

// An action with no items and a single task, the smallest complete action document.
QString sayHelloAction() {
    return withSchema(R"~({
    "$schema": "@schema@",
    "items": [
    ],
    "tasks": [
        {
            "do": "say",
            "text": "Hello"
        }
    ]
})~");
}

// The task's "id" repeats the item's "id", which links the two. The task's sizes are written as
// strings ("0.47") because ContentReader accepts only string values in a task. Each vertex is an
// array of three numbers.
QString detectAction() {
    return withSchema(R"~({
    "$schema": "@schema@",
    "items": [
        {
            "id": "detected.image.painting",
            "vertices": [
              [
                0.0,
                0.0,
                1.0
              ],
              [
                0.0,
                0.0,
                0.2
              ]
            ],
            "type": "Route",
            "subtype": "Pointer"
        }
    ],
    "tasks": [
        {
            "do" : "detect",
            "img": "$SERVER/img/painting.jpg",
            "width": "0.47",
            "height": "0.65",
            "id": "detected.image.painting",
            "op": "function('This painting is from the 19th century', 'say')"
        }
    ]
})~");
}

// Two vertices one unit apart along the first axis. The task's "ahead" value holds three numbers
// in a single string, since task values must be strings.
QString distanceMeterAction() {
    return withSchema(R"~({
    "$schema": "@schema@",
    "items": [
        {
            "id": "com.example.sample.meter",
            "vertices": [
              [
                0.0,
                0.0,
                0.0
              ],
              [
                1.0,
                0.0,
                0.0
              ]
            ],
            "type": "Route",
            "subtype": "Distance"
        }
    ],
    "tasks": [
        {
            "do": "add",
            "id": "com.example.sample.meter",
            "ahead": "-0.5 0.0 -1.0"
        }
    ]
})~");
}

// A JSON array holding one record rather than a bare object. Its id starts with the $ID
// placeholder.
QString serviceRecord() {
    return QStringLiteral(R"~([
    {
        "id": "$ID.service",
        "type": "Service",
        "name": "Sample Service",
        "desc": "",
        "orga": "Company",
        "email": "info@example.com",
        "orgaURL": "https://www.example.com",
        "logoURL": "$SERVER/images/logo.png",
        "dataURL": "$SERVER/services/service.json",
        "dataTransfer": "GET:JSON",
        "validUntil": "2030-07-01",
        "ref": "",
        "preCondition": ""
    }
])~");
}

// Like serviceRecord, except that preCondition holds an expression instead of being empty.
QString detectorRecord() {
    return QStringLiteral(R"~([
    {
        "id": "$ID.detect.painting",
        "type": "Detector",
        "name": "Sample Detector",
        "desc": "",
        "orga": "Company",
        "email": "info@example.com",
        "orgaURL": "https://www.example.com",
        "logoURL": "$SERVER/images/logo.png",
        "dataURL": "$SERVER/detectors/detect.json",
        "dataTransfer": "GET:JSON",
        "validUntil": "2030-07-01",
        "ref": "",
        "preCondition": "location['city'] == 'Berlin'"
    }
])~");
}

// The only record here whose dataTransfer is POST:CONTEXT. The others fetch with GET.
QString workflowRecord() {
    return QStringLiteral(R"~([
    {
        "id": "$ID.workflow",
        "type": "Workflow",
        "name": "Sample Workfloe",
        "desc": "",
        "orga": "Company",
        "email": "info@example.com",
        "orgaURL": "https://www.example.com",
        "logoURL": "$SERVER/images/logo.png",
        "dataURL": "$SERVER/act/workflow.json",
        "dataTransfer": "POST:CONTEXT",
        "validUntil": "2030-07-01",
        "ref": "",
        "preCondition": ""
    }
])~");
}

// Its id is written out in full, without the $ID placeholder the other records use.
QString catalogRecord() {
    return QStringLiteral(R"~([
    {
        "type": "Catalog",
        "id": "com.example.sample.catalog",
        "name": "Sample Catalog",
        "desc": "3D Catalog for baby items",
        "orga": "Company",
        "email": "info@example.com",
        "orgaURL": "https://www.example.com",
        "dataURL": "$SERVER/catalogs/catalog.json",
        "logoURL": "https://service.quarnel.net/images/usdz-icon.png",
        "validUntil": "2100-12-30",
        "ref": "",
        "preCondition": "",
        "dataTransfer": "GET:JSON"
    }
])~");
}

// Its dataURL names an HTML page and its dataTransfer is GET:HTML, matching curationPage.
QString curationRecord() {
    return QStringLiteral(R"~([
    {
        "id": "$ID.curation",
        "type": "Curation",
        "name": "Sample Curation",
        "desc": "",
        "orga": "Company",
        "email": "info@example.com",
        "orgaURL": "https://www.example.com",
        "logoURL": "$SERVER/images/logo.png",
        "dataURL": "$SERVER/curations/index.html",
        "dataTransfer": "GET:HTML",
        "validUntil": "2100-07-01",
        "ref": "",
        "preCondition": ""
    }
])~");
}

// Five catalog entries that do not all share the same keys: the two Panel entries have no webURL,
// srcRef or scale. Each "wxdxh" holds three numbers joined by "x", and the panels have a zero in
// one place.
QString catalogItems() {
    return QStringLiteral(R"~([
    {
        "name": "Baby Bed",
        "manufacturer": "",
        "category": "Interior",
        "subtype": "Bed",
        "tags": "baby cot",
        "modelURL": "$SERVER/3D/BabyBed.usdz",
        "imgURL": "$SERVER/images/BabyBed.png",
        "webURL": "",
        "source": "Example 3D Models",
        "srcRef": "https://models.example.com/baby-bed",
        "wxdxh": "1.4x0.8x2.17",
        "scale": "1.0"
    },
    {
        "name": "Diaper Changing Table",
        "manufacturer": "",
        "category": "Interior",
        "subtype": "",
        "tags": "",
        "modelURL": "$SERVER/3D/DiaperChangingTable.usdz",
        "imgURL": "$SERVER/images/DiaperChangingTable.png",
        "webURL": "",
        "source": "Example 3D Models",
        "srcRef": "https://models.example.com/diaper-changing-table",
        "wxdxh": "1.22x0.48x0.975",
        "scale": "1.0"
    },
    {
        "name": "Baby Stroller",
        "manufacturer": "",
        "category": "Equipment",
        "subtype": "Stroller",
        "tags": "",
        "modelURL": "$SERVER/3D/BabyStroller.usdz",
        "imgURL": "$SERVER/images/BabyStroller.png",
        "webURL": "",
        "source": "Example 3D Models",
        "srcRef": "https://models.example.com/baby-stroller",
        "wxdxh": "0.48x0.81x0.99",
        "scale": "1.0"
    },
    {
        "name": "Kid Poster",
        "manufacturer": "",
        "category": "Equipment",
        "subtype": "Panel",
        "tags": "picture, frame",
        "modelURL": "$SERVER/images/KidPoster.jpg",
        "imgURL": "$SERVER/images/KidPoster.jpg",
        "source": "Poster \"Sunny Meadow\" illustrated by Example Studio",
        "wxdxh": "0.72x0.0x1.08"
    },
    {
        "name": "Baby Carpet",
        "manufacturer": "",
        "category": "Equipment",
        "subtype": "Panel",
        "tags": "sign",
        "modelURL": "$SERVER/images/BabyCarpet.jpg",
        "imgURL": "$SERVER/images/BabyCarpet.jpg",
        "source": "",
        "wxdxh": "1.6x1.2x0.0"
    }
])~");
}

// A static HTML page. The two links in its section open the same target, one through the logo and
// one through the title.
QString curationPage() {
    return QStringLiteral(R"~(<!doctype html>
<html class="no-js" lang="en">
    <head>
        <meta charset="utf-8">
        <meta name="viewport" content="width=device-width, initial-scale=1.0">
        <style>
            body {
                color: black;
                font-family: sans-serif;
                width: 100%;
            }
            section img {
                float: left;
                margin: 2px 24px 2px 24px;
            }
        </style>
        <title>Sample of curated AR</title>
    </head>
    <body>
        <h1>Sample of curated AR</h1>
        This page is an example of an AR curation.
        <h2>Introduction</h2>
        Here is an example of starting an AR session from within this Web page:
        <br>
        <br>
        <section>
            <a href="velto://openwith/start.json"><img src="../images/logo.png" width="48"></a>
            <a href="velto://openwith/start.json"><b>A simple AR experience</b></a>
            <br>
            A presentation in AR.
            <br>
            <br>
        </section>
        <br>
        <hr>
        2026 Example Author
    </body>
</html>
)~");
}

// A request task that uploads the context and the camera to a URL built from $SERVER and $FOLDER.
QString runCall() {
    return withSchema(R"~({
  "$schema": "@schema@",
  "items" : [
  ],
  "tasks" : [
    {
      "do" : "request",
      "upload" : "POST:CONTEXT, POST:CAM",
      "url" : "$SERVER/run/$FOLDER"
    }
  ]
})~");
}

// Has the same shape as runCall, with a say task whose text names $FOLDER.
QString runResult() {
    return withSchema(R"~({
  "$schema": "@schema@",
  "items" : [
  ],
  "tasks" : [
    {
      "do" : "say",
      "text" : "run $FOLDER done"
    }
  ]
})~");
}

// A zsh script containing only a shebang and comment lines. It does nothing when run until
// something is added.
QString runScript() {
    return QStringLiteral("#!/bin/zsh\n"
                          "# Add script to process transferred files\n"
                          "# and create result.json as ARAction file.\n");
}

} // namespace vv::templates
