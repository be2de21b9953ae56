#!/bin/sh
# Renditions beyond the basic eight colours: the bright foregrounds and backgrounds, faint,
# reverse video with bright colours, and blanks erased in a bright background. A mark ends the
# rows whose last cells are coloured blanks, so that those blanks are compared too.
printf '\033[90mA\033[91mB\033[92mC\033[93mD\033[94mE\033[95mF\033[96mG\033[97mH\033[m\n'
printf '\033[100m a \033[101m b \033[102m c \033[103m d \033[104m e \033[105m f \033[106m g \033[107;30m h \033[m|\n'
printf '\033[2mfaint\033[22m normal \033[1;2mbold faint\033[22m normal \033[1mbold\033[2m faint\033[m\n'
printf '\033[1;7mbold reverse\033[m \033[7;104mreverse on bright\033[m \033[7;91;42mbright in reverse\033[m\n'
printf '\033[103mbright yellow to the end\033[K\033[m\033[80G|\n'
printf 'two\033[105m\033[1K\033[m erased \033[44;104mAB\033[D\033[D\033[2X\033[m\033[2C|\n'
printf '\033[46;1mbold on cyan\033[m \033[100;37mgrey on dark grey\033[m\n'
echo ready
exec cat
