#!/usr/bin/env python3
"""Writes the sample models of the catalog and curation scaffolds: small glTF binaries (GLB) of
simple box furniture in the sizes the sample catalog lists (width x depth x height, metres).

    tools/samples/make_models.py resources/samples/3D
"""
import json
import struct
import sys
from pathlib import Path


def box(x0, y0, z0, x1, y1, z1):
    """Positions, normals and indices of an axis-aligned box, four vertices per face."""
    faces = [
        ((0, 0, 1), [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]),
        ((0, 0, -1), [(x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0)]),
        ((1, 0, 0), [(x1, y0, z1), (x1, y0, z0), (x1, y1, z0), (x1, y1, z1)]),
        ((-1, 0, 0), [(x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0)]),
        ((0, 1, 0), [(x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0)]),
        ((0, -1, 0), [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)]),
    ]
    positions, normals, indices = [], [], []
    for normal, corners in faces:
        base = len(positions)
        positions += corners
        normals += [normal] * 4
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    return positions, normals, indices


def glb(parts):
    """One mesh per (colour, boxes) part, all under one root node; returns the GLB bytes."""
    binary = bytearray()
    gltf = {"asset": {"version": "2.0", "generator": "Velto Vavoziri samples"},
            "scene": 0, "scenes": [{"nodes": [0]}],
            "nodes": [{"name": "root", "children": []}],
            "meshes": [], "materials": [], "accessors": [], "bufferViews": [], "buffers": []}

    def view(data, target):
        while len(binary) % 4:
            binary.append(0)
        gltf["bufferViews"].append({"buffer": 0, "byteOffset": len(binary),
                                    "byteLength": len(data), "target": target})
        binary.extend(data)
        return len(gltf["bufferViews"]) - 1

    for name, colour, boxes in parts:
        positions, normals, indices = [], [], []
        for b in boxes:
            p, n, i = box(*b)
            indices += [k + len(positions) for k in i]
            positions += p
            normals += n
        pos = view(b"".join(struct.pack("<3f", *v) for v in positions), 34962)
        nor = view(b"".join(struct.pack("<3f", *v) for v in normals), 34962)
        idx = view(b"".join(struct.pack("<H", k) for k in indices), 34963)
        acc = len(gltf["accessors"])
        gltf["accessors"] += [
            {"bufferView": pos, "componentType": 5126, "count": len(positions), "type": "VEC3",
             "min": [min(v[k] for v in positions) for k in range(3)],
             "max": [max(v[k] for v in positions) for k in range(3)]},
            {"bufferView": nor, "componentType": 5126, "count": len(normals), "type": "VEC3"},
            {"bufferView": idx, "componentType": 5123, "count": len(indices), "type": "SCALAR"},
        ]
        gltf["materials"].append({"name": name, "pbrMetallicRoughness": {
            "baseColorFactor": list(colour) + [1.0], "metallicFactor": 0.0,
            "roughnessFactor": 0.8}})
        gltf["meshes"].append({"name": name, "primitives": [{
            "attributes": {"POSITION": acc, "NORMAL": acc + 1}, "indices": acc + 2,
            "material": len(gltf["materials"]) - 1}]})
        gltf["nodes"].append({"name": name, "mesh": len(gltf["meshes"]) - 1})
        gltf["nodes"][0]["children"].append(len(gltf["nodes"]) - 1)

    while len(binary) % 4:
        binary.append(0)
    gltf["buffers"].append({"byteLength": len(binary)})
    text = json.dumps(gltf, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    total = 12 + 8 + len(text) + 8 + len(binary)
    return (struct.pack("<III", 0x46546C67, 2, total) + struct.pack("<II", len(text), 0x4E4F534A)
            + text + struct.pack("<II", len(binary), 0x004E4942) + bytes(binary))


def legs(w, d, h, t):
    """Four legs of thickness t under a w x d footprint centred on the origin."""
    x, z = w / 2, d / 2
    return [(sx * x - (t if sx > 0 else 0), 0, sz * z - (t if sz > 0 else 0),
             sx * x + (0 if sx > 0 else t), h, sz * z + (0 if sz > 0 else t))
            for sx in (-1, 1) for sz in (-1, 1)]


MODELS = {
    # 1.4 x 0.8 x 2.17: a cot with a high canopy frame.
    "BabyBed": [
        ("frame", (0.85, 0.72, 0.55), legs(1.4, 0.8, 2.17, 0.05)),
        ("mattress", (0.95, 0.95, 0.98), [(-0.65, 0.35, -0.35, 0.65, 0.5, 0.35)]),
        ("canopy", (0.7, 0.82, 0.95), [(-0.7, 2.05, -0.4, 0.7, 2.17, 0.4)]),
    ],
    # 1.22 x 0.48 x 0.975: a chest with a changing pad on top.
    "DiaperChangingTable": [
        ("chest", (0.93, 0.9, 0.84), [(-0.61, 0.0, -0.24, 0.61, 0.9, 0.24)]),
        ("pad", (0.6, 0.8, 0.7), [(-0.55, 0.9, -0.22, 0.55, 0.975, 0.22)]),
    ],
    # 0.48 x 0.81 x 0.99: a seat on wheels with a push bar.
    "BabyStroller": [
        ("wheels", (0.15, 0.15, 0.15), legs(0.48, 0.81, 0.2, 0.06)),
        ("seat", (0.3, 0.45, 0.7), [(-0.22, 0.2, -0.3, 0.22, 0.7, 0.3)]),
        ("bar", (0.6, 0.6, 0.62), [(-0.24, 0.9, 0.36, 0.24, 0.99, 0.405)]),
    ],
}

if __name__ == "__main__":
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "resources/samples/3D")
    out.mkdir(parents=True, exist_ok=True)
    for model, parts in MODELS.items():
        (out / f"{model}.glb").write_bytes(glb(parts))
