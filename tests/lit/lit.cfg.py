# End-to-end tests of fernc and fernvm.
#
# golden/: one program per behaviour; the expected standard output, standard
#   error and exit status lie beside it in <name>.expect (see golden_format.py).
#   Regenerate them with:  tools/update-golden
# shell/: shell tests with RUN lines, checked with FileCheck.
import os
import sys

import lit.formats

sys.path.insert(0, os.path.dirname(__file__))
import golden_format  # noqa: E402

config.name = 'fern'
config.test_source_root = os.path.dirname(__file__)
config.suffixes = ['.fern', '.cmd', '.cases', '.test', '.s']
config.excludes = ['Inputs', 'lit.cfg.py', 'golden_format.py']

params = lit_config.params
config.fernc = params.get('fernc') or os.environ.get('FERNC')
if config.fernc:
    config.fernc = os.path.abspath(config.fernc)
else:
    lit_config.fatal('pass --param fernc=<path to fernc>')
config.update_golden = params.get('update', '0') == '1'
if params.get('sanitize', 'OFF').upper() in ('ON', '1', 'TRUE', 'YES'):
    config.available_features.add('asan')
if params.get('exec_root'):
    config.test_exec_root = params.get('exec_root')

filecheck = params.get('filecheck', 'FileCheck')
config.substitutions.append(('%fernc', config.fernc))
config.substitutions.append(('%fernvm', os.path.join(os.path.dirname(config.fernc), 'fernvm')))
config.substitutions.append(('%FileCheck', filecheck + ' --strict-whitespace --match-full-lines'))
config.substitutions.append(('%not', params.get('not', 'not')))
config.substitutions.append(('%python', params.get('python', sys.executable)))
config.substitutions.append(('%tools', os.path.join(os.path.dirname(__file__), '..', '..', 'tools')))

config.test_format = lit.formats.ShTest(execute_external=True)
config.environment['LC_ALL'] = 'C'
