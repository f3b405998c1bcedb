#!/usr/bin/env python3
"""Install benchmarks under Wine: Ramparton Setup against the inflate-and-write floor and peers.

  python3 bench/run.py                  app, small and big; 5 rounds each
  python3 bench/run.py --sets small --rounds 7
  python3 bench/run.py --peers          also NSIS (zlib, non-solid) and an MSI built by wixl
  python3 bench/run.py --scaling        1,000 / 5,000 / 20,000 files and 50 / 200 / 800 MB (with peers)
  python3 bench/run.py --progress-page  also the same install with the progress page shown (/a)
  python3 bench/run.py --sets huge,huge-file --rounds 3
                                        one 1,000,000,000-byte file, archive in the section / in the file
                                        (with peers; --no-peers leaves NSIS and the MSI out)
  python3 bench/run.py --builder        the builder's own throughput only
  python3 bench/run.py --no-builder     leave the builder's throughput out

Every round installs each contestant once, in turn, into a fresh folder of a bench-only Wine
prefix on an X display (xvfb-run when DISPLAY is not set) whose desktop stays up for the run, timed by GNU time (wall seconds and the maximum resident size of the wine process, which
execs into the Windows process). Figures are medians over the rounds; ratios are medians of the
per-round ratios. Results are printed and written to bench/out/results.json, where each kind of
run (sets, peers, scaling, huge, builder) replaces only its own figures.
"""
import argparse, json, os, shutil, statistics, struct, subprocess, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, 'bench', 'out')
# RP_BENCH_WINDOWS / RP_BENCH_HOST: a copy of the build trees to measure (so that building goes on
# meanwhile); with them the runner does not build.
WIN = os.environ.get('RP_BENCH_WINDOWS', os.path.join(ROOT, 'build', 'windows'))
HOST = os.environ.get('RP_BENCH_HOST', os.path.join(ROOT, 'build', 'host'))
PREBUILT = 'RP_BENCH_WINDOWS' in os.environ
PREFIX = os.path.join(OUT, 'wineprefix')
ENV = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=',
           WINEARCH='win64')

sys.path.insert(0, os.path.join(ROOT, 'bench'))
import gen_sets  # noqa: E402
import peers     # noqa: E402


def sh(cmd, env=None):
    return subprocess.run(cmd, check=True, env=env or ENV)


def prepare():
    if not PREBUILT:
        sh(['bash', os.path.join(ROOT, 'scripts', 'deps.sh')])
        sh(['bash', os.path.join(ROOT, 'scripts', 'build.sh')])
        sh(['bash', os.path.join(ROOT, 'tests', 'wine', 'prefix.sh')], env=dict(ENV, RP_WINEPREFIX=os.path.join(WIN, 'wineprefix')))
    if not os.path.exists(os.path.join(PREFIX, '.rp-ready')):
        shutil.rmtree(PREFIX, ignore_errors=True)
        sh(['cp', '-a', os.path.join(ROOT, 'build', 'windows', 'wineprefix'), PREFIX])
    subprocess.Popen(['wineserver', '-p'], env=ENV, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.3)
    subprocess.run(['wine', 'cmd', '/c', 'exit'], env=ENV, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # A window of its own keeps Wine's desktop process alive for the whole run, as a real desktop
    # is: otherwise every program that uses windows starts (and waits for) the desktop again,
    # which costs the installers, not the floor, about a second each under load.
    subprocess.Popen(['wine', os.path.join(WIN, 'rp_test_window.exe'), 'RampartonBenchDesktop', 'bench'],
                     env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)


def unix_path(win_path):
    assert win_path[1:3] == ':\\'
    return os.path.join(PREFIX, 'drive_c', *win_path[3:].split('\\'))


def timed(cmd):
    """Runs cmd under GNU time; returns (seconds, max resident kB, exit code)."""
    stats = os.path.join(OUT, 'time.txt')
    t0 = time.perf_counter()
    rc = subprocess.run(['/usr/bin/time', '-f', '%M', '-o', stats] + cmd, env=ENV,
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode
    seconds = time.perf_counter() - t0
    rss = int(open(stats).read().strip().splitlines()[-1])
    return seconds, rss, rc


ARCHIVE_SIZES = {}
BLOCK_SIZE = 1 << 20  # the builder's default block size


def largest_file(root):
    return max((os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(root) for f in files
                if f != '.complete'), default=0)


def set_bytes(root):
    total = count = 0
    for d, _, files in os.walk(root):
        for f in files:
            if f != '.complete':
                total += os.path.getsize(os.path.join(d, f)); count += 1
    return total, count


# ---- the contestants ----------------------------------------------------------------------------

def archive_in_file(set_name):
    return set_name.endswith('-file')


def files_of(set_name):
    """The file set a set name installs: 'huge-file' is 'huge' with the archive read from the file."""
    return set_name[:-5] if archive_in_file(set_name) else set_name


def project_for(set_name, set_root, threads=None):
    project = {
        'product': {'name': f'Bench {set_name}', 'version': '1.0', 'company': 'Ramparton Bench',
                    'uninstallKey': f'Bench {set_name}'},
        'coding': {'compress': True, 'cipher': 'mask', 'archiveInFile': archive_in_file(set_name)},
        'folders': [{'source': set_root, 'exclude': ['.complete']}],
    }
    if threads:
        project['coding']['threads'] = threads
    return project


def build_ramparton(set_name, set_root, threads=None, stats=None, runtime=None, label='ramparton',
                    progress_page=False):
    """Builds the set's installer (with `runtime`, default the tree's); returns its path and the
    wall seconds. `stats`, a dict, gets the builder's peak resident size ('rss_mb')."""
    os.makedirs(os.path.join(OUT, 'installers'), exist_ok=True)
    suffix = '-page' if progress_page else ''
    proj = os.path.join(OUT, 'installers', f'{set_name}{suffix}.json')
    exe = os.path.join(OUT, 'installers', f'{set_name}-{label}{suffix}.exe')
    project = project_for(set_name, set_root, threads)
    if progress_page:
        # The same installation with the progress page (shown in automatic mode too) and its own
        # uninstall key, so that it is a first installation as well.
        project['options'] = {'progressWindow': True}
        project['product']['uninstallKey'] += ' page'
    with open(proj, 'w') as f:
        json.dump(project, f, indent=2)
    time_file = os.path.join(OUT, 'build-time.txt')
    cmd = ['/usr/bin/time', '-f', '%M', '-o', time_file, os.path.join(HOST, 'ramparton-build'), 'build', proj,
           '-o', exe, '--runtime', runtime or os.path.join(WIN, 'ramparton-setup.exe')]
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - t0
    if stats is not None:
        stats['rss_mb'] = int(open(time_file).read().strip().splitlines()[-1]) / 1024
    return exe, seconds


def archive_location(exe):
    """File offset and size of the archive region, and whether its blocks are compressed,
    read from the builder's inspect listing."""
    import re
    text = subprocess.run([os.path.join(HOST, 'ramparton-build'), 'inspect', exe],
                          check=True, capture_output=True, text=True).stdout
    section = int(re.search(r'section \.setup: file offset (0x[0-9A-Fa-f]+)', text).group(1), 16)
    size, at = map(int, re.search(r'archive: (\d+) bytes at (\d+)', text).groups())
    flags = int(re.search(r'^  flags: (0x[0-9A-Fa-f]+)', text, re.M).group(1), 16)
    return section + at, size, bool(flags & 0x20)


class Contestant:
    def __init__(self, name, command_for):
        self.name, self.command_for = name, command_for


def contestants(set_name, set_root, want_peers):
    exe, _ = build_ramparton(set_name, set_root)
    offset, size, compressed = archive_location(exe)
    ARCHIVE_SIZES[set_name] = size
    floor = os.path.join(WIN, 'bench_floor.exe')
    result = [
        Contestant('ramparton', lambda dest: ['wine', exe, '/silent', f'/d:{dest}']),
        Contestant('floor', lambda dest: ['wine', floor, exe, str(offset), str(size),
                                          '1' if compressed else '0', dest]),
    ]
    if ARGS.compare_runtime:
        # The same set with another runtime (an earlier build, say): options measured side by side.
        other, _ = build_ramparton(set_name, set_root, runtime=ARGS.compare_runtime, label='compared')
        result.append(Contestant('compared', lambda dest: ['wine', other, '/silent', f'/d:{dest}']))
    if ARGS.progress_page:
        page_exe, _ = build_ramparton(set_name, set_root, progress_page=True)
        result.append(Contestant('ramparton-page', lambda dest: ['wine', page_exe, '/a', f'/d:{dest}']))
        # The same installation in automatic mode without the page (the background window alone).
        result.append(Contestant('ramparton-a', lambda dest: ['wine', exe, '/a', f'/d:{dest}']))
    if want_peers and not archive_in_file(set_name):
        result += peers.contestants(set_name, set_root, os.path.join(OUT, 'installers'))
    return result


def forget_installation(name, set_name):
    """Removes what an install left registered, so that every round is a first installation."""
    if name in ('ramparton', 'ramparton-page', 'ramparton-a', 'compared'):
        key = f'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bench {set_name}'
        if name == 'ramparton-page':
            key += ' page'
        for view in ('/reg:32', '/reg:64'):
            subprocess.run(['wine', 'reg', 'delete', key, '/f', view], env=ENV,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peers.cleanup(name, set_name)


# ---- rounds ---------------------------------------------------------------------------------------

def run_set(set_name, rounds, want_peers):
    set_root = gen_sets.generate(files_of(set_name), os.path.join(OUT, 'sets'), ARGS.seed)
    total, count = set_bytes(set_root)
    players = contestants(set_name, set_root, want_peers)
    samples = {p.name: [] for p in players}
    # An entry left behind by an earlier run (by hand, say) would make the first round a
    # reinstallation into that entry's folder instead of a first installation into dest.
    for p in players:
        forget_installation(p.name, set_name)
    for r in range(rounds):
        # Every other round runs the contestants in the reverse order: whoever comes first in a
        # round follows the previous round's last (the MSI's removal, say) and pays for its
        # write-back, so a fixed order would favour the same contestants in every round.
        for p in (players if r % 2 == 0 else players[::-1]):
            dest = f'C:\\bench\\{set_name}-{p.name}-{r}'
            shutil.rmtree(unix_path(dest), ignore_errors=True)
            seconds, rss, rc = timed(p.command_for(dest))
            installed, _ = set_bytes(unix_path(dest))
            samples[p.name].append({'seconds': seconds, 'rss_kb': rss, 'exit': rc,
                                    'installed_bytes': installed})
            if installed < total:
                # Kept for a look: what an incomplete installation left.
                kept = os.path.join(OUT, 'incomplete', f'{set_name}-{p.name}-{r}')
                shutil.rmtree(kept, ignore_errors=True)
                if os.path.exists(unix_path(dest)):
                    shutil.copytree(unix_path(dest), kept)
            shutil.rmtree(unix_path(dest), ignore_errors=True)
            forget_installation(p.name, set_name)
    report = {'set': set_name, 'files': count, 'bytes': total, 'rounds': rounds, 'contestants': {},
              'archive_bytes': ARCHIVE_SIZES.get(set_name, 0), 'largest_file_bytes': largest_file(set_root)}
    # What the runtime may hold: 64 MB and one decoded block when the archive is read from the file;
    # the mapped section (the compressed archive) and 64 MB when it is read from the section. Files
    # larger than 4 MiB are written as they are decoded, whatever their size.
    report['archive_in_file'] = archive_in_file(set_name)
    mapped = 0 if report['archive_in_file'] else report['archive_bytes']
    report['memory_budget_mb'] = (mapped + BLOCK_SIZE + (64 << 20)) / (1 << 20)
    for name, s in samples.items():
        secs = [x['seconds'] for x in s]
        report['contestants'][name] = {
            'median_seconds': statistics.median(secs),
            'mb_per_s': total / (1 << 20) / statistics.median(secs),
            'peak_rss_mb': max(x['rss_kb'] for x in s) / 1024,
            'complete': all(x['installed_bytes'] >= total for x in s),
            'incomplete_rounds': [i for i, x in enumerate(s) if x['installed_bytes'] < total],
            'exit_codes': sorted({x['exit'] for x in s}),
            'samples': secs,
        }
    ours = samples['ramparton']
    for name, s in samples.items():
        if name != 'ramparton':
            ratios = [a['seconds'] / b['seconds'] for a, b in zip(ours, s)]
            report['contestants']['ramparton'][f'ratio_to_{name}'] = statistics.median(ratios)
    if 'ramparton-page' in samples:
        # The progress page's cost: the install with the page over the same install without windows.
        report['progress_page_ratio'] = statistics.median(
            [a['seconds'] / b['seconds'] for a, b in zip(samples['ramparton-page'], ours)])
        report['progress_page_ratio_to_automatic'] = statistics.median(
            [a['seconds'] / b['seconds'] for a, b in zip(samples['ramparton-page'], samples['ramparton-a'])])
    return report


def builder_throughput(set_name):
    """The builder's throughput with one thread and with all (at most 8, the builder's limit),
    its parallel efficiency (speed-up / threads), its peak memory (the builder streams: files
    are read and blocks coded and written as they go, so the peak does not grow with the files)
    and the machine's load average around the runs."""
    set_root = gen_sets.generate(files_of(set_name), os.path.join(OUT, 'sets'), ARGS.seed)
    total, count = set_bytes(set_root)
    figures, peaks, seconds = {}, {}, {}
    all_threads = min(8, os.cpu_count())
    load_before = os.getloadavg()[0]
    # One thread at level 9 makes about 3 MB/s: a set of a gigabyte is built on all threads only.
    for threads in ((1, all_threads) if total < (512 << 20) else (all_threads,)):
        times = []
        for _ in range(3 if total < (100 << 20) else 1):
            stats = {}
            times.append(build_ramparton(set_name, set_root, threads, stats)[1])
            peaks[f'threads_{threads}'] = max(peaks.get(f'threads_{threads}', 0), stats['rss_mb'])
        seconds[f'threads_{threads}'] = statistics.median(times)
        figures[f'threads_{threads}'] = total / (1 << 20) / statistics.median(times)
    report = {'set': set_name, 'files': count, 'mb': total / (1 << 20), 'mb_per_s': figures, 'seconds': seconds,
              'peak_rss_mb': peaks, 'threads': all_threads,
              'load_average': [round(load_before, 1), round(os.getloadavg()[0], 1)]}
    if 'threads_1' not in figures:
        return dict(report, speedup=float('nan'), efficiency=float('nan'))
    speedup = figures[f'threads_{all_threads}'] / figures['threads_1']
    return dict(report, speedup=speedup, efficiency=speedup / all_threads)


def print_report(r):
    print(f"\n{r['set']}: {r['files']} files, {r['bytes'] / (1 << 20):.1f} MB, {r['rounds']} rounds")
    for name, c in r['contestants'].items():
        ratios = ' '.join(f"{k[9:]}={v:.2f}x" for k, v in c.items() if k.startswith('ratio_to_'))
        print(f"  {name:10s} {c['median_seconds']:7.2f} s {c['mb_per_s']:8.1f} MB/s "
              f"peak {c['peak_rss_mb']:7.1f} MB  {ratios}"
              f"{'' if c['complete'] else '  INCOMPLETE in rounds ' + str(c['incomplete_rounds'])} exit {c['exit_codes']}")
    if 'progress_page_ratio' in r:
        print(f"  progress page: {r['progress_page_ratio']:.3f}x the install without windows (/silent), "
              f"{r['progress_page_ratio_to_automatic']:.3f}x the same install with /a and no page")
    ours = r['contestants']['ramparton']['peak_rss_mb']
    mapped = 'no mapped archive' if r.get('archive_in_file') else f"archive {r['archive_bytes'] / (1 << 20):.1f} MB"
    print(f"  memory budget {r['memory_budget_mb']:.1f} MB ({mapped} + one block + 64 MB): "
          f"{'within' if ours <= r['memory_budget_mb'] else 'OVER'}")


def table(reports):
    """The summary table: time, ratios to the floor and the peers, peak memory of each."""
    lines = ['| set | files | MB | ramparton s | × floor | × NSIS | × MSI | × compared | peak MB ramparton / floor / NSIS / MSI | budget MB |',
             '|---|---|---|---|---|---|---|---|---|---|']
    for r in reports:
        c = r['contestants']
        ours = c['ramparton']
        ratio = lambda name: f"{ours[f'ratio_to_{name}']:.2f}" if f'ratio_to_{name}' in ours else '–'
        peak = lambda name: f"{c[name]['peak_rss_mb']:.0f}" if name in c else '–'
        lines.append(f"| {r['set']} | {r['files']:,} | {r['bytes'] / (1 << 20):.0f} | {ours['median_seconds']:.2f} | "
                     f"{ratio('floor')} | {ratio('nsis')} | {ratio('msi')} | {ratio('compared')} | "
                     f"{peak('ramparton')} / {peak('floor')} / {peak('nsis')} / {peak('msi')} | "
                     f"{r['memory_budget_mb']:.0f} |")
    return '\n'.join(lines)


def cost_model(reports):
    """Least-squares fit of the time beyond the floor: fixed seconds + per file + per MB."""
    rows = []
    for r in reports:
        c = r['contestants']
        extra = [a - b for a, b in zip(c['ramparton']['samples'], c['floor']['samples'])]
        rows.append((r['files'], r['bytes'] / (1 << 20), statistics.median(extra)))
    # normal equations for extra = a + b * files + c * mb
    xs = [(1.0, f, m) for f, m, _ in rows]
    ys = [e for _, _, e in rows]
    ata = [[sum(x[i] * x[j] for x in xs) for j in range(3)] for i in range(3)]
    aty = [sum(x[i] * y for x, y in zip(xs, ys)) for i in range(3)]
    # Gaussian elimination on the 3x3 system
    m = [row[:] + [v] for row, v in zip(ata, aty)]
    for i in range(3):
        pivot = max(range(i, 3), key=lambda k: abs(m[k][i]))
        m[i], m[pivot] = m[pivot], m[i]
        if abs(m[i][i]) < 1e-12:
            return None
        for k in range(3):
            if k != i:
                f = m[k][i] / m[i][i]
                m[k] = [a - f * b for a, b in zip(m[k], m[i])]
    a, b, c = (m[i][3] / m[i][i] for i in range(3))
    return {'fixed_s': a, 'per_file_ms': b * 1000, 'per_mb_ms': c * 1000,
            'points': [{'files': f, 'mb': mb, 'extra_s': e} for f, mb, e in rows]}


def under_display():
    """Runs the benchmark on a display: the installers create windows and Wine's desktop needs one.
    Without DISPLAY the runner starts itself again under xvfb-run."""
    if os.environ.get('DISPLAY') or not shutil.which('xvfb-run'):
        return
    os.execvp('xvfb-run', ['xvfb-run', '-a', '-s', '-screen 0 1024x768x24', sys.executable] + sys.argv)


def main():
    global ARGS
    under_display()
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--sets', default='app,small,big')
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--seed', type=int, default=38)
    ap.add_argument('--peers', action='store_true',
                    help='also NSIS and the MSI (always with --scaling and the 1 GiB sets, unless --no-peers)')
    ap.add_argument('--no-peers', action='store_true', help='leave NSIS and the MSI out')
    ap.add_argument('--scaling', action='store_true')
    ap.add_argument('--progress-page', action='store_true', help='also the install with the progress page')
    ap.add_argument('--builder', action='store_true', help='only the builder throughput')
    ap.add_argument('--no-builder', action='store_true', help='leave out the builder throughput')
    ap.add_argument('--compare-runtime', help='also install each set with this ramparton-setup.exe ("compared")')
    ap.add_argument('--builder-sets', default='app', help='sets of the builder throughput (e.g. app,huge)')
    ARGS = ap.parse_args()
    # The scaling sets and the 1 GiB sets are reported against the peers too.
    big_runs = ARGS.scaling or all(files_of(n) == 'huge' for n in ARGS.sets.split(','))
    ARGS.peers = not ARGS.no_peers and (ARGS.peers or (big_runs and not ARGS.builder))
    os.makedirs(OUT, exist_ok=True)
    if ARGS.peers:
        peers.install_tools()
    if not ARGS.builder:  # the builder alone runs no Windows program
        prepare()
    # Each kind of run replaces its own figures; the others stay from earlier runs.
    path = os.path.join(OUT, 'results.json')
    results = json.load(open(path)) if os.path.exists(path) else {}
    when = time.strftime('%Y-%m-%d %H:%M')
    fresh = {}
    try:
        if not ARGS.builder:
            names = ARGS.sets.split(',')
            if ARGS.scaling:
                names = ['files-1000', 'files-5000', 'files-20000', 'mb-50', 'mb-200', 'mb-800']
            # The 1 GiB sets keep figures of their own, so that a run of them (long) and a run of
            # the usual sets do not replace each other's.
            huge = all(files_of(n) == 'huge' for n in names)
            kind = 'scaling' if ARGS.scaling else 'huge' if huge else 'peers' if ARGS.peers else 'sets'
            fresh[kind] = {'when': when, 'reports': []}
            for name in names:
                r = run_set(name, ARGS.rounds, ARGS.peers)
                fresh[kind]['reports'].append(r)
                print_report(r)
            print('\n' + table(fresh[kind]['reports']))
            if ARGS.scaling:
                model = cost_model(fresh[kind]['reports'])
                fresh[kind]['beyond_floor'] = model
                if model:
                    print(f"\ntime beyond the floor: {model['fixed_s']:.2f} s fixed + "
                          f"{model['per_file_ms']:.3f} ms a file + {model['per_mb_ms']:.2f} ms a MB")
        if ARGS.builder or not ARGS.no_builder:
            fresh['builder'] = {'when': when, 'reports': []}
            for name in ARGS.builder_sets.split(','):
                b = builder_throughput(name)
                fresh['builder']['reports'].append(b)
                print(f"\nbuilder on {name}: " + ', '.join(f'{k}: {v:.1f} MB/s' for k, v in b['mb_per_s'].items()) +
                      f"; speed-up {b['speedup']:.2f} on {b['threads']} threads (efficiency {b['efficiency']:.0%}); "
                      "peak " + ', '.join(f'{k}: {v:.0f} MB' for k, v in b['peak_rss_mb'].items()) +
                      f"; load average {b['load_average'][0]}-{b['load_average'][1]}")
    finally:
        subprocess.run(['wineserver', '-k'], env=ENV)
        results.update(fresh)
        with open(path, 'w') as f:
            json.dump(results, f, indent=2)


if __name__ == '__main__':
    main()
