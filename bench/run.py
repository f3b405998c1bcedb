#!/usr/bin/env python3
"""Install benchmarks under Wine: Ramparton Setup against the inflate-and-write floor and peers.

  python3 bench/run.py                  app, small and big; 5 rounds each
  python3 bench/run.py --sets small --rounds 7
  python3 bench/run.py --peers          also NSIS (zlib, non-solid) and an MSI built by wixl
  python3 bench/run.py --scaling        1,000 / 5,000 / 20,000 files and 50 / 200 / 800 MB
  python3 bench/run.py --builder        the builder's own throughput only

Every round installs each contestant once, in turn, into a fresh folder of a bench-only Wine
prefix, timed by GNU time (wall seconds and the maximum resident size of the wine process, which
execs into the Windows process). Figures are medians over the rounds; ratios are medians of the
per-round ratios. Results are printed and written to bench/out/results.json.
"""
import argparse, json, os, shutil, statistics, struct, subprocess, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, 'bench', 'out')
WIN = os.path.join(ROOT, 'build', 'windows')
HOST = os.path.join(ROOT, 'build', 'host')
PREFIX = os.path.join(OUT, 'wineprefix')
ENV = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=',
           WINEARCH='win64')

sys.path.insert(0, os.path.join(ROOT, 'bench'))
import gen_sets  # noqa: E402
import peers     # noqa: E402


def sh(cmd, env=None):
    return subprocess.run(cmd, check=True, env=env or ENV)


def prepare():
    sh(['bash', os.path.join(ROOT, 'scripts', 'deps.sh')])
    sh(['bash', os.path.join(ROOT, 'scripts', 'build.sh')])
    sh(['bash', os.path.join(ROOT, 'tests', 'wine', 'prefix.sh')], env=dict(ENV, RP_WINEPREFIX=os.path.join(WIN, 'wineprefix')))
    if not os.path.exists(os.path.join(PREFIX, '.rp-ready')):
        shutil.rmtree(PREFIX, ignore_errors=True)
        sh(['cp', '-a', os.path.join(WIN, 'wineprefix'), PREFIX])
    subprocess.Popen(['wineserver', '-p'], env=ENV, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.3)
    subprocess.run(['wine', 'cmd', '/c', 'exit'], env=ENV, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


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


def set_bytes(root):
    total = count = 0
    for d, _, files in os.walk(root):
        for f in files:
            if f != '.complete':
                total += os.path.getsize(os.path.join(d, f)); count += 1
    return total, count


# ---- the contestants ----------------------------------------------------------------------------

def project_for(set_name, set_root, threads=None):
    project = {
        'product': {'name': f'Bench {set_name}', 'version': '1.0', 'company': 'Ramparton Bench',
                    'uninstallKey': f'Bench {set_name}'},
        'coding': {'compress': True, 'cipher': 'mask'},
        'folders': [{'source': set_root, 'exclude': ['.complete']}],
    }
    if threads:
        project['coding']['threads'] = threads
    return project


def build_ramparton(set_name, set_root, threads=None):
    os.makedirs(os.path.join(OUT, 'installers'), exist_ok=True)
    proj = os.path.join(OUT, 'installers', f'{set_name}.json')
    exe = os.path.join(OUT, 'installers', f'{set_name}-ramparton.exe')
    with open(proj, 'w') as f:
        json.dump(project_for(set_name, set_root, threads), f, indent=2)
    cmd = [os.path.join(HOST, 'ramparton-build'), 'build', proj, '-o', exe,
           '--runtime', os.path.join(WIN, 'ramparton-setup.exe')]
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return exe, time.perf_counter() - t0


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
    floor = os.path.join(WIN, 'bench_floor.exe')
    result = [
        Contestant('ramparton', lambda dest: ['wine', exe, '/silent', f'/d:{dest}']),
        Contestant('floor', lambda dest: ['wine', floor, exe, str(offset), str(size),
                                          '1' if compressed else '0', dest]),
    ]
    if want_peers:
        result += peers.contestants(set_name, set_root, os.path.join(OUT, 'installers'))
    return result


def forget_installation(name, set_name):
    """Removes what an install left registered, so that every round is a first installation."""
    if name == 'ramparton':
        key = f'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bench {set_name}'
        for view in ('/reg:32', '/reg:64'):
            subprocess.run(['wine', 'reg', 'delete', key, '/f', view], env=ENV,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peers.cleanup(name, set_name)


# ---- rounds ---------------------------------------------------------------------------------------

def run_set(set_name, rounds, want_peers):
    set_root = gen_sets.generate(set_name, os.path.join(OUT, 'sets'), ARGS.seed)
    total, count = set_bytes(set_root)
    players = contestants(set_name, set_root, want_peers)
    samples = {p.name: [] for p in players}
    for r in range(rounds):
        for p in players:
            dest = f'C:\\bench\\{set_name}-{p.name}-{r}'
            shutil.rmtree(unix_path(dest), ignore_errors=True)
            seconds, rss, rc = timed(p.command_for(dest))
            installed, _ = set_bytes(unix_path(dest))
            samples[p.name].append({'seconds': seconds, 'rss_kb': rss, 'exit': rc,
                                    'installed_bytes': installed})
            shutil.rmtree(unix_path(dest), ignore_errors=True)
            forget_installation(p.name, set_name)
    report = {'set': set_name, 'files': count, 'bytes': total, 'rounds': rounds, 'contestants': {}}
    for name, s in samples.items():
        secs = [x['seconds'] for x in s]
        report['contestants'][name] = {
            'median_seconds': statistics.median(secs),
            'mb_per_s': total / (1 << 20) / statistics.median(secs),
            'peak_rss_mb': max(x['rss_kb'] for x in s) / 1024,
            'complete': all(x['installed_bytes'] >= total for x in s),
            'exit_codes': sorted({x['exit'] for x in s}),
            'samples': secs,
        }
    ours = samples['ramparton']
    for name, s in samples.items():
        if name != 'ramparton':
            ratios = [a['seconds'] / b['seconds'] for a, b in zip(ours, s)]
            report['contestants']['ramparton'][f'ratio_to_{name}'] = statistics.median(ratios)
    return report


def builder_throughput(set_name):
    set_root = gen_sets.generate(set_name, os.path.join(OUT, 'sets'), ARGS.seed)
    total, _ = set_bytes(set_root)
    figures = {}
    for threads in (1, os.cpu_count()):
        times = [build_ramparton(set_name, set_root, threads)[1] for _ in range(3)]
        figures[f'threads_{threads}'] = total / (1 << 20) / statistics.median(times)
    return {'set': set_name, 'mb_per_s': figures}


def print_report(r):
    print(f"\n{r['set']}: {r['files']} files, {r['bytes'] / (1 << 20):.1f} MB, {r['rounds']} rounds")
    for name, c in r['contestants'].items():
        ratios = ' '.join(f"{k[9:]}={v:.2f}x" for k, v in c.items() if k.startswith('ratio_to_'))
        print(f"  {name:10s} {c['median_seconds']:7.2f} s {c['mb_per_s']:8.1f} MB/s "
              f"peak {c['peak_rss_mb']:7.1f} MB  {ratios}"
              f"{'' if c['complete'] else '  INCOMPLETE'} exit {c['exit_codes']}")


def main():
    global ARGS
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--sets', default='app,small,big')
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--seed', type=int, default=38)
    ap.add_argument('--peers', action='store_true')
    ap.add_argument('--scaling', action='store_true')
    ap.add_argument('--builder', action='store_true', help='only the builder throughput')
    ARGS = ap.parse_args()
    os.makedirs(OUT, exist_ok=True)
    if ARGS.peers:
        peers.install_tools()
    prepare()
    results = {'when': time.strftime('%Y-%m-%d %H:%M'), 'sets': [], 'scaling': [], 'builder': []}
    try:
        if not ARGS.builder:
            names = ARGS.sets.split(',')
            if ARGS.scaling:
                names = ['files-1000', 'files-5000', 'files-20000', 'mb-50', 'mb-200', 'mb-800']
            for name in names:
                r = run_set(name, ARGS.rounds, ARGS.peers)
                (results['scaling'] if ARGS.scaling else results['sets']).append(r)
                print_report(r)
        for name in ('app',):
            b = builder_throughput(name)
            results['builder'].append(b)
            print(f"\nbuilder on {name}: " + ', '.join(f'{k}: {v:.1f} MB/s' for k, v in b['mb_per_s'].items()))
    finally:
        subprocess.run(['wineserver', '-k'], env=ENV)
    with open(os.path.join(OUT, 'results.json'), 'w') as f:
        json.dump(results, f, indent=2)


if __name__ == '__main__':
    main()
