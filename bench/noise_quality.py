#!/usr/bin/python3
"""Quality of the noise reduction next to OpenCV and skimage, in one run.

Runs the benchmark program's BM_NoiseQuality cases on the photographs that
python3-skimage ships (astronaut, coffee, chelsea) with Gaussian noise of a
known sigma; the program writes the clean, noisy and filtered photos (ours
at the strength EstimateNoiseStrength suggests, OpenCV's
fastNlMeansDenoisingColored at h = sigma).  This script then filters the
same noisy photos with skimage.restoration.denoise_nl_means (5 x 5 patches,
search distance 4, as ours and OpenCV's 9 x 9 window; h = 0.8 sigma, fast
mode, as skimage's documentation suggests) and prints PSNR and SSIM to the
clean photo for all of them, measured by skimage.metrics alike.

    python3 bench/noise_quality.py [path/to/bv_bench] [sigma]
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import skimage
from skimage import io
from skimage.metrics import peak_signal_noise_ratio, structural_similarity
from skimage.restoration import denoise_nl_means

PHOTOS = ["astronaut", "coffee", "chelsea"]


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else "build-bench/bench/bv_bench"
    sigma = float(sys.argv[2]) if len(sys.argv) > 2 else 15.0
    data = os.path.join(os.path.dirname(skimage.__file__), "data")
    paths = [os.path.join(data, p + ".png") for p in PHOTOS]
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, BV_QUALITY_PHOTOS=":".join(paths), BV_QUALITY_SIGMA=str(sigma), BV_BENCH_OUT=out)
        subprocess.run([bench, "--benchmark_filter=BM_NoiseQuality"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        print(f"Gaussian noise sigma {sigma:g} (8-bit levels); PSNR dB / SSIM to the clean photo")
        print(f"{'photo':<12}{'noisy':>16}{'ours style 1':>16}{'ours style 2':>16}{'OpenCV':>16}{'skimage':>16}")
        for name in PHOTOS:
            f = os.path.join(out, name + ".png.")
            clean = io.imread(f + "clean.ppm")
            noisy = io.imread(f + "noisy.ppm")
            sk = denoise_nl_means(noisy / 255.0, patch_size=5, patch_distance=4, h=0.8 * sigma / 255.0,
                                  sigma=sigma / 255.0, fast_mode=True, channel_axis=-1)
            sk = np.clip(np.round(sk * 255.0), 0, 255).astype(np.uint8)
            results = [noisy, io.imread(f + "ours1.ppm"), io.imread(f + "ours2.ppm"), io.imread(f + "opencv.ppm"), sk]
            cells = []
            for r in results:
                psnr = peak_signal_noise_ratio(clean, r, data_range=255)
                ssim = structural_similarity(clean, r, channel_axis=-1, data_range=255)
                cells.append(f"{psnr:6.2f} / {ssim:.3f}")
            print(f"{name:<12}" + "".join(f"{c:>16}" for c in cells))


if __name__ == "__main__":
    main()
