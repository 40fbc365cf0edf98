#!/usr/bin/python3
"""Trains the mark classifier on markgen crops and exports it as ONNX.

The exported graph takes what the engine feeds it, [n, 224, 224, 3] floats in -1..1 (one grey crop
copied into three channels), and returns softmax probabilities of (confirmed, crossedOut, empty).
Inside, the channels are averaged and the crop is mean-pooled 4 x 4 to 56 x 56 before a small CNN:
a 5 x 5 mm box fills the crop at well under 224 pixels anyway, and pooling first keeps a page of
100 boxes in the tens of milliseconds. Because pooling is linear, training works on crops pooled once
up front and the exported graph gives the same answers on the full crops.

Deterministic from the seed in settings.json (same data, same thread count).
"""

import argparse
import csv
import glob
import json
import os
import random
import sys
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

CLASSES = ["confirmed", "crossedOut", "empty"]
SIDE = 224


def load_folder(folder, pool):
    """All crops of a markgen folder, pooled by `pool`, with class indices and kind names."""
    images, classes, kinds, sources = [], [], [], []
    files = sorted(glob.glob(os.path.join(folder, "form-*.u8")), key=lambda p: int(os.path.basename(p)[5:-3]))
    for path in files:
        with open(path[:-3] + ".csv", newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        raw = np.fromfile(path, dtype=np.uint8)
        if raw.size != len(rows) * SIDE * SIDE:
            raise SystemExit(f"{path}: {raw.size} bytes for {len(rows)} labels")
        if not rows:
            continue
        crops = raw.reshape(len(rows), SIDE // pool, pool, SIDE // pool, pool).astype(np.float32)
        pooled = crops.mean(axis=(2, 4)) / 255.0 * 2.0 - 1.0
        images.append(pooled.astype(np.float32))
        classes += [CLASSES.index(r["class"]) for r in rows]
        kinds += [r["kind"] for r in rows]
        sources += [f"{os.path.basename(path)[:-3]} p{r['page']} {r['label']}/{r['bubble']}" for r in rows]
    if not images:
        raise SystemExit(f"no crops in {folder}")
    return np.concatenate(images)[:, None, :, :], np.array(classes, dtype=np.int64), kinds, sources


class MarkNet(nn.Module):
    """The classifier proper, on pooled 56 x 56 crops in -1..1."""

    def __init__(self):
        super().__init__()

        def block(cin, cout, pool=True):
            layers = [nn.Conv2d(cin, cout, 3, padding=1, bias=False), nn.BatchNorm2d(cout), nn.ReLU(inplace=True)]
            if pool:
                layers.append(nn.MaxPool2d(2))
            return layers

        self.features = nn.Sequential(*block(1, 16), *block(16, 32), *block(32, 64), *block(64, 64, pool=False))
        self.head = nn.Sequential(nn.Flatten(), nn.Dropout(0.2), nn.Linear(64 * 7 * 7, 64), nn.ReLU(inplace=True),
                                  nn.Linear(64, 3))

    def forward(self, x):
        return self.head(self.features(x))


class EngineModel(nn.Module):
    """The tensor contract around MarkNet: NHWC crops in, class probabilities out."""

    def __init__(self, net, pool):
        super().__init__()
        self.net = net
        self.pool = pool

    def forward(self, x):
        x = x.mean(dim=3, keepdim=True).permute(0, 3, 1, 2)
        x = F.avg_pool2d(x, self.pool)
        return F.softmax(self.net(x), dim=1)


def dihedral(x, which):
    """One of the eight flips and quarter turns; none of them changes what a box holds."""
    if which & 1:
        x = x.flip(3)
    if which & 2:
        x = x.flip(2)
    if which & 4:
        x = x.transpose(2, 3)
    return x


def evaluate(net, images, classes, batch=1024):
    net.eval()
    predicted = []
    with torch.no_grad():
        for start in range(0, len(images), batch):
            predicted.append(net(torch.from_numpy(images[start:start + batch])).argmax(1).numpy())
    predicted = np.concatenate(predicted)
    confusion = np.zeros((3, 3), dtype=np.int64)
    for t, p in zip(classes, predicted):
        confusion[t, p] += 1
    marked_truth = classes != 2
    marked_said = predicted != 2
    binary_errors = int((marked_truth != marked_said).sum())
    return predicted, confusion, binary_errors


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--train", nargs="+", required=True, help="markgen output folders to train on")
    parser.add_argument("--val", nargs="+", required=True, help="markgen output folders held out for validation")
    parser.add_argument("--settings", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "settings.json"))
    parser.add_argument("--out", required=True, help="folder for the ONNX model and the training report")
    args = parser.parse_args()

    with open(args.settings, encoding="utf-8") as f:
        settings = json.load(f)
    seed = settings["seed"]
    random.seed(seed)
    np.random.seed(seed)
    torch.manual_seed(seed)
    torch.set_num_threads(settings["threads"])
    torch.use_deterministic_algorithms(True)
    pool = SIDE // settings["pooledSide"]

    started = time.time()
    train_parts = [load_folder(folder, pool) for folder in args.train]
    x_train = np.concatenate([p[0] for p in train_parts])
    y_train = np.concatenate([p[1] for p in train_parts])
    # Rare kinds the model must not get wrong (a rubbed-out mark among thousands of pencil marks)
    # can count for more in the loss than their share of the crops.
    kind_weights = settings.get("kindWeights", {})
    w_train = np.array([kind_weights.get(k, 1.0) for p in train_parts for k in p[2]], dtype=np.float32)
    val_parts = [load_folder(folder, pool) for folder in args.val]
    x_val = np.concatenate([p[0] for p in val_parts])
    y_val = np.concatenate([p[1] for p in val_parts])
    val_kinds = sum((p[2] for p in val_parts), [])
    val_sources = sum((p[3] for p in val_parts), [])
    print(f"train {len(x_train)} crops {np.bincount(y_train, minlength=3).tolist()}, "
          f"val {len(x_val)} crops {np.bincount(y_val, minlength=3).tolist()}, loaded in {time.time() - started:.0f} s",
          flush=True)

    net = MarkNet()
    epochs, batch = settings["epochs"], settings["batchSize"]
    steps = epochs * ((len(x_train) + batch - 1) // batch)
    optimiser = torch.optim.AdamW(net.parameters(), lr=settings["learningRate"], weight_decay=settings["weightDecay"])
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=settings["learningRate"], total_steps=steps)
    generator = np.random.default_rng(seed)
    x_all = torch.from_numpy(x_train)
    y_all = torch.from_numpy(y_train)
    w_all = torch.from_numpy(w_train)

    for epoch in range(epochs):
        net.train()
        order = torch.from_numpy(generator.permutation(len(x_train)))
        total, count = 0.0, 0
        for start in range(0, len(order), batch):
            index = order[start:start + batch]
            x = x_all[index]
            y = y_all[index]
            # Each eighth of the batch gets its own flip or turn.
            parts = x.chunk(8)
            x = torch.cat([dihedral(part, int(generator.integers(8))) for part in parts])
            # Small shifts stand for what alignment leaves over.
            dx, dy = (int(v) for v in generator.integers(-2, 3, size=2))
            x = torch.roll(x, shifts=(dy, dx), dims=(2, 3))
            w = w_all[index]
            loss = (F.cross_entropy(net(x), y, reduction="none") * w).sum() / w.sum()
            optimiser.zero_grad()
            loss.backward()
            optimiser.step()
            schedule.step()
            total += float(loss) * len(index)
            count += len(index)
        _, confusion, binary_errors = evaluate(net, x_val, y_val)
        print(f"epoch {epoch + 1}/{epochs}: loss {total / count:.4f}, val marked/unmarked errors {binary_errors}"
              f"/{len(y_val)}, 3-class errors {int(confusion.sum() - np.trace(confusion))}, "
              f"{time.time() - started:.0f} s", flush=True)

    predicted, confusion, binary_errors = evaluate(net, x_val, y_val)
    mistakes = [f"{val_sources[i]} {val_kinds[i]}: {CLASSES[y_val[i]]} read as {CLASSES[predicted[i]]}"
                for i in range(len(y_val)) if predicted[i] != y_val[i]]
    os.makedirs(args.out, exist_ok=True)
    report = {
        "settings": settings,
        "trainCrops": int(len(x_train)),
        "valCrops": int(len(x_val)),
        "valConfusion": {"rows are truth, columns prediction": CLASSES, "counts": confusion.tolist()},
        "valMarkedUnmarkedErrors": binary_errors,
        "valMistakes": mistakes[:200],
        "seconds": round(time.time() - started),
    }
    with open(os.path.join(args.out, "training-report.json"), "w", encoding="utf-8") as f:
        json.dump(report, f, indent=2, ensure_ascii=False)

    net.eval()
    torch.save(net.state_dict(), os.path.join(args.out, "marknet.pt"))
    model = EngineModel(net, pool).eval()
    dummy = torch.zeros(2, SIDE, SIDE, 3)
    path = os.path.join(args.out, settings["model"])
    torch.onnx.export(model, dummy, path, input_names=["crops"], output_names=["probabilities"],
                      dynamic_axes={"crops": {0: "n"}, "probabilities": {0: "n"}}, opset_version=settings["opset"],
                      do_constant_folding=True)
    import onnx
    onnx.checker.check_model(onnx.load(path))

    # The exported graph on full crops must agree with the network on pooled ones.
    sample = np.fromfile(sorted(glob.glob(os.path.join(args.val[0], "form-*.u8")))[0], dtype=np.uint8)
    sample = sample.reshape(-1, SIDE, SIDE)[:16].astype(np.float32) / 255.0 * 2 - 1
    full = torch.from_numpy(np.repeat(sample[..., None], 3, axis=3))
    with torch.no_grad():
        a = model(full).numpy()
        pooled = torch.from_numpy(sample.reshape(-1, 1, SIDE // pool, pool, SIDE // pool, pool).mean(axis=(3, 5)))
        b = F.softmax(net(pooled), dim=1).numpy()
    if np.abs(a - b).max() > 1e-4:
        raise SystemExit(f"exported graph differs from the trained network by {np.abs(a - b).max()}")
    print(f"confusion (truth rows, prediction columns {CLASSES}):\n{confusion}")
    print(f"marked/unmarked errors {binary_errors} of {len(y_val)}; model {path} ({os.path.getsize(path)} bytes)")


if __name__ == "__main__":
    sys.exit(main())
