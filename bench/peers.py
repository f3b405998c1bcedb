"""Peer installers for the benchmark, built from the same file sets with Debian's tools:
NSIS (makensis, zlib, non-solid; run with /S /D=) and an MSI made by wixl (msitools; run with
msiexec /qn)."""
import os, subprocess, uuid, xml.sax.saxutils as xs

NAMESPACE = uuid.UUID('6f0f8a36-9a55-4a52-9d1c-6c0c38f4d8a1')


def install_tools():
    missing = [p for p, tool in (('nsis', 'makensis'), ('wixl', 'wixl'), ('msitools', 'msiinfo'))
               if subprocess.run(['which', tool], capture_output=True).returncode]
    if missing:
        subprocess.run(['apt-get', 'install', '-y', '-qq', '--no-install-recommends'] + missing, check=True)


class Peer:
    def __init__(self, name, command_for):
        self.name, self.command_for = name, command_for


def build_nsis(set_name, set_root, out_dir):
    exe = os.path.join(out_dir, f'{set_name}-nsis.exe')
    if not os.path.exists(exe):
        script = os.path.join(out_dir, f'{set_name}.nsi')
        with open(script, 'w') as f:
            f.write(f'''Unicode true
SetCompressor zlib
Name "Bench {set_name}"
OutFile "{exe}"
InstallDir "C:\\bench\\nsis-default"
RequestExecutionLevel admin
Page instfiles
Section
  SetOutPath "$INSTDIR"
  File /r /x .complete "{set_root}/*"
SectionEnd
''')
        subprocess.run(['makensis', '-V1', script], check=True)
    return exe


def build_msi(set_name, set_root, out_dir):
    msi = os.path.join(out_dir, f'{set_name}.msi')
    if os.path.exists(msi):
        return msi
    counter = [0]

    def ident(prefix):
        counter[0] += 1
        return f'{prefix}{counter[0]}'

    def folder(path, depth):
        pad = '  ' * depth
        out = []
        for entry in sorted(os.listdir(path)):
            full = os.path.join(path, entry)
            if entry == '.complete':
                continue
            if os.path.isdir(full):
                out.append(f'{pad}<Directory Id="{ident("d")}" Name="{xs.escape(entry)}">')
                out += folder(full, depth + 1)
                out.append(f'{pad}</Directory>')
            else:
                cid = ident('c')
                guid = str(uuid.uuid5(NAMESPACE, f'{set_name}/{full}')).upper()
                out.append(f'{pad}<Component Id="{cid}" Guid="{guid}">'
                           f'<File Id="{ident("f")}" Name="{xs.escape(entry)}" Source="{xs.escape(os.path.relpath(full, set_root))}" KeyPath="yes"/>'
                           f'</Component>')
                components.append(cid)
        return out

    components = []
    body = folder(set_root, 4)
    refs = '\n'.join(f'      <ComponentRef Id="{c}"/>' for c in components)
    wxs = os.path.join(out_dir, f'{set_name}.wxs')
    with open(wxs, 'w') as f:
        f.write(f'''<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{str(uuid.uuid5(NAMESPACE, set_name)).upper()}" Name="Bench {set_name}" Language="1033"
           Version="1.0.0" Manufacturer="Ramparton Bench" UpgradeCode="{str(uuid.uuid5(NAMESPACE, 'up' + set_name)).upper()}">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="data.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="INSTALLDIR" Name="bench">
{chr(10).join(body)}
      </Directory>
    </Directory>
    <Feature Id="All" Level="1">
{refs}
    </Feature>
  </Product>
</Wix>
''')
    subprocess.run(['wixl', '-o', msi, wxs], check=True, cwd=set_root)
    return msi


def contestants(set_name, set_root, out_dir):
    nsis = build_nsis(set_name, set_root, out_dir)
    msi = build_msi(set_name, set_root, out_dir)
    return [
        Peer('nsis', lambda dest: ['wine', nsis, '/S', f'/D={dest}']),
        Peer('msi', lambda dest: ['wine', 'msiexec', '/qn', '/i', msi, f'INSTALLDIR={dest}']),
    ]


def cleanup(name, set_name):
    """Forgets an MSI installation so that the next round installs it afresh."""
    if name == 'msi':
        msi = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'out', 'installers', f'{set_name}.msi')
        subprocess.run(['wine', 'msiexec', '/qn', '/x', msi], env=dict(os.environ, **_wine_env()),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _wine_env():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return {'WINEPREFIX': os.path.join(root, 'bench', 'out', 'wineprefix'), 'WINEDEBUG': '-all'}
