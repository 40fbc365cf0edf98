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

    def __init__(self, batch_norm=True):
        super().__init__()

        def block(cin, cout, pool=True):
            if batch_norm:
                layers = [nn.Conv2d(cin, cout, 3, padding=1, bias=False), nn.BatchNorm2d(cout)]
            else:
                layers = [nn.Conv2d(cin, cout, 3, padding=1)]
            layers.append(nn.ReLU(inplace=True))
            if pool:
                layers.append(nn.MaxPool2d(2))
            return layers

        self.features = nn.Sequential(*block(1, 16), *block(16, 32), *block(32, 64), *block(64, 64, pool=False))
        self.head = nn.Sequential(nn.Flatten(), nn.Dropout(0.2), nn.Linear(64 * 7 * 7, 64), nn.ReLU(inplace=True),
                                  nn.Linear(64, 3))

    def forward(self, x):
        return self.head(self.features(x))


def from_exported(path):
    """MarkNet without batch norm, holding the weights of an exported model.

    The export folds each batch norm into its convolution, so a model can be trained further from
    its ONNX file alone: the network is the same with plain biased convolutions.
    """
    import onnx
    from onnx import numpy_helper
    graph = onnx.load(path).graph
    weights = {i.name: numpy_helper.to_array(i) for i in graph.initializer}
    net = MarkNet(batch_norm=False)
    convs = [m for m in net.features if isinstance(m, nn.Conv2d)]
    nodes = [n for n in graph.node if n.op_type == "Conv"]
    gemms = [n for n in graph.node if n.op_type == "Gemm"]
    dense = [m for m in net.head if isinstance(m, nn.Linear)]
    if len(nodes) != len(convs) or len(gemms) != len(dense):
        raise SystemExit(f"{path}: not a MarkNet export")
    with torch.no_grad():
        for module, node in zip(convs + dense, nodes + gemms):
            module.weight.copy_(torch.from_numpy(weights[node.input[1]].copy()))
            module.bias.copy_(torch.from_numpy(weights[node.input[2]].copy()))
    return net


PAPER = 235.0 / 255.0  # the background normaliser's paper level, in 0..1
FRAME = 4  # pooled pixels of the crop's outer frame that the paper estimate looks at
PAPER_QUANTILE = 0.75  # of the frame's values, the paper level


def even_paper(x):
    """Per-window paper level: scales a pooled crop (-1..1) so that its paper sits at 235.

    The estimate is the 75th percentile of the crop's outer frame (the 4 outermost pooled pixels on
    every side, outside the box's outline: the crop adds an eighth of the box on each side), floored
    at a quarter of white so a window that is dark all round is not blown up. Every value is
    multiplied by 235 / estimate and capped at white. Ink keeps its darkness relative to its paper.
    """
    g = (x + 1) * 0.5
    n, _, h, w = g.shape
    top = g[:, :, :FRAME, :].reshape(n, -1)
    bottom = g[:, :, h - FRAME:, :].reshape(n, -1)
    left = g[:, :, FRAME:h - FRAME, :FRAME].reshape(n, -1)
    right = g[:, :, FRAME:h - FRAME, w - FRAME:].reshape(n, -1)
    frame = torch.cat([top, bottom, left, right], dim=1)
    k = max(1, int(frame.shape[1] * (1 - PAPER_QUANTILE)))
    level = torch.topk(frame, k, dim=1).values[:, k - 1].clamp(min=0.25)
    g = torch.clamp(g * (PAPER / level).view(n, 1, 1, 1), max=1.0)
    return g * 2 - 1


class EngineModel(nn.Module):
    """The tensor contract around MarkNet: NHWC crops in, class probabilities out."""

    def __init__(self, net, pool, paper_step):
        super().__init__()
        self.net = net
        self.pool = pool
        self.paper_step = paper_step

    def forward(self, x):
        x = x.mean(dim=3, keepdim=True).permute(0, 3, 1, 2)
        x = F.avg_pool2d(x, self.pool)
        if self.paper_step:
            x = even_paper(x)
        return F.softmax(self.net(x), dim=1)


def vary_paper(x, rng, settings):
    """What moves a window's paper after normalisation, drawn per crop on pooled crops (-1..1).

    Ink contrast against the paper, the paper level, a smooth shadow across the window, the rim of a
    stain through it, a dark streak in its margin beside the box, and sensor noise. Each crop draws
    its own; some are left as they are.
    """
    a = settings.get("augment")
    if not a:
        return x
    n, _, h, w = x.shape
    g = (x + 1) * 0.5
    changed = torch.from_numpy(rng.random(n) < a["share"]).view(n, 1, 1, 1)
    out = g.clone()
    # Ink contrast: the distance below the paper scaled.
    contrast = torch.from_numpy(rng.uniform(*a["contrast"], size=n).astype(np.float32)).view(n, 1, 1, 1)
    out = PAPER - (PAPER - out) * contrast
    ys = torch.linspace(-1, 1, h).view(1, 1, h, 1)
    xs = torch.linspace(-1, 1, w).view(1, 1, 1, w)
    # A shadow: a linear ramp in a random direction.
    angle = torch.from_numpy(rng.uniform(0, 2 * np.pi, size=n).astype(np.float32)).view(n, 1, 1, 1)
    depth = torch.from_numpy((rng.random(n) < a["shadowShare"]) * rng.uniform(0, a["shadowDepth"], size=n))
    ramp = (torch.cos(angle) * xs + torch.sin(angle) * ys + 1.414) / 2.828
    out = out * (1 - depth.float().view(n, 1, 1, 1) * ramp)
    # A stain's rim: a soft ring band with its centre off the window.
    cx = torch.from_numpy(rng.uniform(-3, 3, size=n).astype(np.float32)).view(n, 1, 1, 1)
    cy = torch.from_numpy(rng.uniform(-3, 3, size=n).astype(np.float32)).view(n, 1, 1, 1)
    distance = torch.sqrt((xs - cx) ** 2 + (ys - cy) ** 2)
    radius = torch.sqrt(cx ** 2 + cy ** 2)
    radius = radius + torch.from_numpy(rng.uniform(-0.8, 0.8, size=n).astype(np.float32)).view(n, 1, 1, 1)
    band = torch.from_numpy(rng.uniform(0.05, 0.2, size=n).astype(np.float32)).view(n, 1, 1, 1)
    rim = torch.exp(-((distance - radius) / band) ** 2)
    dark = torch.from_numpy((rng.random(n) < a["stainShare"]) * rng.uniform(0.1, a["stainDepth"], size=n))
    out = out * (1 - dark.float().view(n, 1, 1, 1) * rim)
    # A streak in the margin beside the box, along one side.
    streak = torch.zeros(n, 1, h, w)
    has = rng.random(n) < a["streakShare"]
    for i in np.nonzero(has)[0]:
        width = int(rng.integers(1, FRAME + 1))
        at = int(rng.integers(0, FRAME - width + 1))
        side = int(rng.integers(4))
        strength = float(rng.uniform(0.2, a["streakDepth"]))
        if side == 0:
            streak[i, 0, at:at + width, :] = strength
        elif side == 1:
            streak[i, 0, h - at - width:h - at, :] = strength
        elif side == 2:
            streak[i, 0, :, at:at + width] = strength
        else:
            streak[i, 0, :, w - at - width:w - at] = strength
    out = out * (1 - streak)
    # The paper level itself.
    level = torch.from_numpy(rng.uniform(*a["paper"], size=n).astype(np.float32) / 255.0).view(n, 1, 1, 1)
    out = out * (level / PAPER)
    # Sensor noise (what is left of it after the 4 x 4 pooling).
    sigma = torch.from_numpy((rng.random(n) < a["noiseShare"]) * rng.uniform(0, a["noise"], size=n))
    out = out + torch.randn(n, 1, h, w) * sigma.float().view(n, 1, 1, 1)
    out = out.clamp(0, 1)
    g = torch.where(changed, out, g)
    return g * 2 - 1


def dihedral(x, which):
    """One of the eight flips and quarter turns; none of them changes what a box holds."""
    if which & 1:
        x = x.flip(3)
    if which & 2:
        x = x.flip(2)
    if which & 4:
        x = x.transpose(2, 3)
    return x


def evaluate(net, images, classes, paper_step, batch=1024):
    net.eval()
    predicted = []
    with torch.no_grad():
        for start in range(0, len(images), batch):
            x = torch.from_numpy(images[start:start + batch])
            if paper_step:
                x = even_paper(x)
            predicted.append(net(x).argmax(1).numpy())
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
    parser.add_argument("--init", help="an exported model (ONNX) to train further instead of starting afresh")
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
    paper_step = bool(settings.get("paperStep", False))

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

    net = from_exported(args.init) if args.init else MarkNet()
    if args.init:
        _, confusion, binary_errors = evaluate(net, x_val, y_val, paper_step)
        print(f"{args.init} as it is: val marked/unmarked errors {binary_errors}/{len(y_val)}", flush=True)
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
            x = vary_paper(x, generator, settings)
            if paper_step:
                x = even_paper(x)
            w = w_all[index]
            loss = (F.cross_entropy(net(x), y, reduction="none") * w).sum() / w.sum()
            optimiser.zero_grad()
            loss.backward()
            optimiser.step()
            schedule.step()
            total += float(loss) * len(index)
            count += len(index)
        _, confusion, binary_errors = evaluate(net, x_val, y_val, paper_step)
        print(f"epoch {epoch + 1}/{epochs}: loss {total / count:.4f}, val marked/unmarked errors {binary_errors}"
              f"/{len(y_val)}, 3-class errors {int(confusion.sum() - np.trace(confusion))}, "
              f"{time.time() - started:.0f} s", flush=True)

    predicted, confusion, binary_errors = evaluate(net, x_val, y_val, paper_step)
    # The same validation crops with their paper moved, as the normaliser's target level would move it.
    by_level = {}
    for level in (215, 225, 235, 245, 255):
        shifted = np.minimum(np.round((x_val + 1) * 127.5 * level / 235.0), 255) / 127.5 - 1
        said, _, _ = evaluate(net, shifted.astype(np.float32), y_val, paper_step)
        by_level[level] = {"emptyReadMarked": int(((said != 2) & (y_val == 2)).sum()),
                           "markedReadEmpty": int(((said == 2) & (y_val != 2)).sum())}
    print(f"validation by paper level: {by_level}", flush=True)
    mistakes = [f"{val_sources[i]} {val_kinds[i]}: {CLASSES[y_val[i]]} read as {CLASSES[predicted[i]]}"
                for i in range(len(y_val)) if predicted[i] != y_val[i]]
    os.makedirs(args.out, exist_ok=True)
    report = {
        "settings": settings,
        "trainCrops": int(len(x_train)),
        "valCrops": int(len(x_val)),
        "valConfusion": {"rows are truth, columns prediction": CLASSES, "counts": confusion.tolist()},
        "valMarkedUnmarkedErrors": binary_errors,
        "valByPaperLevel": by_level,
        "valMistakes": mistakes[:200],
        "seconds": round(time.time() - started),
    }
    with open(os.path.join(args.out, "training-report.json"), "w", encoding="utf-8") as f:
        json.dump(report, f, indent=2, ensure_ascii=False)

    net.eval()
    torch.save(net.state_dict(), os.path.join(args.out, "marknet.pt"))
    model = EngineModel(net, pool, paper_step).eval()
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
        b = F.softmax(net(even_paper(pooled) if paper_step else pooled), dim=1).numpy()
    if np.abs(a - b).max() > 1e-4:
        raise SystemExit(f"exported graph differs from the trained network by {np.abs(a - b).max()}")
    print(f"confusion (truth rows, prediction columns {CLASSES}):\n{confusion}")
    print(f"marked/unmarked errors {binary_errors} of {len(y_val)}; model {path} ({os.path.getsize(path)} bytes)")


if __name__ == "__main__":
    sys.exit(main())
