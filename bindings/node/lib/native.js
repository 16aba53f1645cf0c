// Loads the addon: NEMB_NODE_ADDON names its file where it is not built beside this package (the
// project's CMake build and tests set it), else build/Release/nemb.node, which `npm install`
// builds with node-gyp.
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const path = process.env.NEMB_NODE_ADDON ||
  fileURLToPath(new URL('../build/Release/nemb.node', import.meta.url));

function load() {
  try {
    return require(path);
  } catch (error) {
    const where = process.env.NEMB_NODE_ADDON ? `NEMB_NODE_ADDON=${path}` : path;
    const hint = /libnemb\.so/.test(error.message)
      ? ': the nemb library is not installed where the system finds it (install libnemb0, or ' +
        'set LD_LIBRARY_PATH)'
      : ' (build it with `npm install` or `npx node-gyp rebuild`)';
    throw new Error(`cannot load the nemb addon ${where}${hint}: ${error.message}`, { cause: error });
  }
}

export const native = load();
