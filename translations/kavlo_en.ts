<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>kavlo::TAForm1</name>
    <message>
        <source>Пакетный конвертер картинок проекта KAVLO</source>
        <translation>Batch picture converter of the KAVLO project</translation>
    </message>
    <message>
        <source>Число должно содержать только символы цифр.</source>
        <translation>The number must consist of digits only.</translation>
    </message>
    <message>
        <source>Инструкция:</source>
        <translation>Instructions:</translation>
    </message>
    <message>
        <source>1. Кнопкой &quot;+Обзор&quot; выбрать в диалоговом окне перечень файлов, </source>
        <translation>1. With the &quot;+Add&quot; button choose in the dialog the files </translation>
    </message>
    <message>
        <source>подлежащих обработке.</source>
        <translation>to be processed.</translation>
    </message>
    <message>
        <source>2. В списке &quot;В формат&quot; выбрать необходимый окончательный формат.</source>
        <translation>2. In the &quot;Format&quot; list choose the format wanted.</translation>
    </message>
    <message>
        <source>3. В списке &quot;Операция&quot; выбрать операцию, предваряющую </source>
        <translation>3. In the &quot;Operation&quot; list choose the operation done before </translation>
    </message>
    <message>
        <source>конвертированию.</source>
        <translation>the conversion.</translation>
    </message>
    <message>
        <source>4. Нажать кнопку &quot;Старт&quot;.</source>
        <translation>4. Press the &quot;Start&quot; button.</translation>
    </message>
    <message>
        <source>5. Для останова конвертирования на клавиатуре нажать &quot;ESC&quot; или в </source>
        <translation>5. To stop the conversion press &quot;ESC&quot; on the keyboard or the </translation>
    </message>
    <message>
        <source>окне кнопку &quot;Стоп&quot;.</source>
        <translation>&quot;Stop&quot; button in the window.</translation>
    </message>
    <message>
        <source>Примечания:</source>
        <translation>Notes:</translation>
    </message>
    <message>
        <source>- Если сохраняемый файл уже существует, то в начало его имени </source>
        <translation>- If the file to be saved already exists, the characters given in </translation>
    </message>
    <message>
        <source>добавляются символы, указанные в поле &quot;С символами в начале </source>
        <translation>the field &quot;Prefix if the name is taken&quot; are put at the </translation>
    </message>
    <message>
        <source>имени&quot;, чтобы </source>
        <translation>start of its name, so as to </translation>
    </message>
    <message>
        <source>сформировать непохожее имя сохраняемого файла.</source>
        <translation>make a different name for the saved file.</translation>
    </message>
    <message>
        <source>- Если имя сохраняемого файла содержит символы кириллицы и </source>
        <translation>- If the name of the saved file contains Cyrillic letters and </translation>
    </message>
    <message>
        <source>включена опция &quot;Выполнять транслитерацию&quot;, то они преобразуются в </source>
        <translation>the option &quot;Transliterate names&quot; is on, they are turned into </translation>
    </message>
    <message>
        <source>латинские символы, аналогичные по звучанию.</source>
        <translation>Latin letters that sound alike.</translation>
    </message>
    <message>
        <source>- Включите опцию &quot;Удалять пробелы&quot;, если необходимо удалить пробелы </source>
        <translation>- Choose &quot;Remove&quot; under &quot;Spaces&quot; if the spaces should be removed </translation>
    </message>
    <message>
        <source>из имени файла.</source>
        <translation>from the file name.</translation>
    </message>
    <message>
        <source>- При указании для масштабирования только одной из величин (ширины </source>
        <translation>- When only one of the sizes (the width </translation>
    </message>
    <message>
        <source>или высоты) недостающий параметр будет вычислен с учётом </source>
        <translation>or the height) is given for a resize, the other is computed from </translation>
    </message>
    <message>
        <source>соотношения сторон оригинала.</source>
        <translation>the original&apos;s aspect ratio.</translation>
    </message>
    <message>
        <source>- Клик на файле в списке покажет картинку.</source>
        <translation>- A click on a file in the list shows the picture.</translation>
    </message>
    <message>
        <source>Операции:</source>
        <translation>Operations:</translation>
    </message>
    <message>
        <source>- Copy - копировать без изменений в выбранный формат.</source>
        <translation>- Copy - copy unchanged into the chosen format.</translation>
    </message>
    <message>
        <source>- Resize - масштабировать картинку.</source>
        <translation>- Resize - scale the picture.</translation>
    </message>
    <message>
        <source>- Rotate - повернуть картинку.</source>
        <translation>- Rotate - turn the picture.</translation>
    </message>
    <message>
        <source>Настройки:</source>
        <translation>Settings:</translation>
    </message>
    <message>
        <source>Если у вас в компьютере установлен многоядерный процессор, то</source>
        <translation>If your computer has a processor with several cores,</translation>
    </message>
    <message>
        <source>параметр &quot;CPUs&quot; можно установить в количество на единицу большее,</source>
        <translation>&quot;CPUs&quot; can be set to one more</translation>
    </message>
    <message>
        <source>чем количество реальных ядер. Тогда программа выполнит работу</source>
        <translation>than the number of real cores. The program then does its work</translation>
    </message>
    <message>
        <source>быстрее. Примеры:</source>
        <translation>faster. Examples:</translation>
    </message>
    <message>
        <source>1 ядро, тогда CPUs=2</source>
        <translation>1 core: CPUs=2</translation>
    </message>
    <message>
        <source>2 ядро, тогда CPUs=3</source>
        <translation>2 cores: CPUs=3</translation>
    </message>
    <message>
        <source>При этом, загрузка процессора будет максимальна. Если необходимо,</source>
        <translation>The processor is then fully loaded. If other programs</translation>
    </message>
    <message>
        <source>чтобы одновременно с данной программой работали и другие</source>
        <translation>should keep working at the same time as this one,</translation>
    </message>
    <message>
        <source>программы, тогда:</source>
        <translation>then:</translation>
    </message>
    <message>
        <source>1 ядро, тогда CPUs=1</source>
        <translation>1 core: CPUs=1</translation>
    </message>
    <message>
        <source>2 ядра, тогда CPUs=2</source>
        <translation>2 cores: CPUs=2</translation>
    </message>
    <message>
        <source>или оставить в положение &quot;Авто&quot;.</source>
        <translation>or leave it at &quot;Auto&quot;.</translation>
    </message>
    <message>
        <source> Список выбранных файлов </source>
        <translation> Selected files </translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Очистить список</source>
        <translation>Clear the list</translation>
    </message>
    <message>
        <source>+Обзор</source>
        <translation>+Add</translation>
    </message>
    <message>
        <source>Добавить файлы в список</source>
        <translation>Add files to the list</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Удалить строку из списка</source>
        <translation>Delete the entry from the list</translation>
    </message>
    <message>
        <source>Игнор. ошибки</source>
        <translation>Ignore errors</translation>
    </message>
    <message>
        <source> Сохранять </source>
        <translation> Save </translation>
    </message>
    <message>
        <source>В формат :</source>
        <translation>Format :</translation>
    </message>
    <message>
        <source> Имя файла </source>
        <translation> File name </translation>
    </message>
    <message>
        <source>С символами в начале имени :</source>
        <translation>Prefix if the name is taken :</translation>
    </message>
    <message>
        <source>Пробелы</source>
        <translation>Spaces</translation>
    </message>
    <message>
        <source>Оставить</source>
        <translation>Keep</translation>
    </message>
    <message>
        <source>Удалять</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Заменить подчёркиванием</source>
        <translation>Underscore</translation>
    </message>
    <message>
        <source>Выполнять транслитерацию</source>
        <translation>Transliterate names</translation>
    </message>
    <message>
        <source>Безопасное сохранение JPEG</source>
        <translation>Safe JPEG saving</translation>
    </message>
    <message>
        <source>Операция :</source>
        <translation>Operation :</translation>
    </message>
    <message>
        <source>Старт</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Стоп</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Сгладить :</source>
        <translation>Smooth :</translation>
    </message>
    <message>
        <source>Профиль :</source>
        <translation>Profile :</translation>
    </message>
    <message>
        <source>Сохранить профиль</source>
        <translation>Save the profile</translation>
    </message>
    <message>
        <source>&amp;Дополнительно…</source>
        <translation>&amp;More options…</translation>
    </message>
    <message>
        <source>Авто</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Добавить &amp;папку…</source>
        <translation>Add a &amp;folder…</translation>
    </message>
    <message>
        <source>С&amp;ледить за папкой…</source>
        <translation>&amp;Watch a folder…</translation>
    </message>
    <message>
        <source>Показать &amp;результат</source>
        <translation>Show the r&amp;esult</translation>
    </message>
    <message>
        <source>Результат не получен: %1</source>
        <translation>No result: %1</translation>
    </message>
    <message>
        <source>Результат: %1 байт (%2 % исходного), %3×%4</source>
        <translation>Result: %1 bytes (%2 % of the source), %3×%4</translation>
    </message>
    <message>
        <source>, качество %1</source>
        <translation>, quality %1</translation>
    </message>
    <message>
        <source>, больше заданного размера</source>
        <translation>, over the size asked</translation>
    </message>
    <message>
        <source>Слежу за %1: %2</source>
        <translation>Watching %1: %2</translation>
    </message>
    <message>
        <source>Слежу за папкой %1, преобразовано: %2. «Стоп» завершает слежение.</source>
        <translation>Watching the folder %1, converted: %2. “Stop” ends watching.</translation>
    </message>
    <message>
        <source>Показать &amp;имена…</source>
        <translation>Show the &amp;names…</translation>
    </message>
    <message>
        <source>&amp;Отчёт о последнем запуске…</source>
        <translation>&amp;Report of the last run…</translation>
    </message>
    <message>
        <source>Имена</source>
        <translation>Names</translation>
    </message>
    <message>
        <source>Запусков ещё не было.
</source>
        <translation>No run yet.
</translation>
    </message>
    <message>
        <source>Отчёт о последнем запуске</source>
        <translation>Report of the last run</translation>
    </message>
    <message>
        <source>Изменить: щелчок или %1</source>
        <translation>Change: click or %1</translation>
    </message>
    <message>
        <source>Щелчок: отчёт о запуске</source>
        <translation>Click: the report of the run</translation>
    </message>
    <message>
        <source>Новая ширина</source>
        <translation>New width</translation>
    </message>
    <message>
        <source>Новая высота</source>
        <translation>New height</translation>
    </message>
    <message>
        <source>Инструкция</source>
        <translation>Instructions</translation>
    </message>
    <message>
        <source>Просмотр картинки</source>
        <translation>Picture preview</translation>
    </message>
    <message>
        <source>Ход преобразования</source>
        <translation>Conversion progress</translation>
    </message>
    <message>
        <source>Строка состояния</source>
        <translation>Status bar</translation>
    </message>
</context>
<context>
    <name>kavlo::TExtrasDialog</name>
    <message>
        <source>Дополнительно</source>
        <translation>More options</translation>
    </message>
    <message>
        <source>&amp;Поворачивать по EXIF (ориентация снимка)</source>
        <translation>&amp;Turn upright by EXIF (camera orientation)</translation>
    </message>
    <message>
        <source>Сохранять метада&amp;нные (EXIF, ICC, XMP)</source>
        <translation>Keep &amp;metadata (EXIF, ICC, XMP)</translation>
    </message>
    <message>
        <source>Преобразовывать &amp;цвета в sRGB</source>
        <translation>&amp;Convert colours to sRGB</translation>
    </message>
    <message>
        <source>Преобразовывать цвета, ко&amp;гда профиль не сохраняется</source>
        <translation>Con&amp;vert colours when the profile is not kept</translation>
    </message>
    <message>
        <source>Сохранять &amp;дату файла</source>
        <translation>Keep the file&apos;s &amp;date</translation>
    </message>
    <message>
        <source>Ставить файлу дату съ&amp;ёмки</source>
        <translation>Give the file the date the photo was taken (&amp;2)</translation>
    </message>
    <message>
        <source>Форматы</source>
        <translation>Formats</translation>
    </message>
    <message>
        <source>WebP &amp;без потерь</source>
        <translation>&amp;Lossless WebP</translation>
    </message>
    <message>
        <source>Пересжимать &amp;JPEG в JPEG XL без потерь</source>
        <translation>Recompress &amp;JPEG into JPEG XL losslessly</translation>
    </message>
    <message>
        <source>&amp;Удалять координаты GPS</source>
        <translation>Remove &amp;GPS location</translation>
    </message>
    <message>
        <source>Поворачивать JPEG без п&amp;ерекодирования</source>
        <translation>Turn JPEG witho&amp;ut re-encoding</translation>
    </message>
    <message>
        <source>Оптимизировать таблицы &amp;Хаффмана JPEG</source>
        <translation>O&amp;ptimise JPEG Huffman tables</translation>
    </message>
    <message>
        <source>Прогресси&amp;вный JPEG</source>
        <translation>Progr&amp;essive JPEG</translation>
    </message>
    <message>
        <source>Сжимать &amp;PNG сильнее</source>
        <translation>Compress PNG &amp;harder</translation>
    </message>
    <message>
        <source>Палитра, оттенки серого и меньше битов, где пиксели это позволяют; те же пиксели</source>
        <translation>A palette, grey and fewer bits where the pixels allow it; the same pixels</translation>
    </message>
    <message>
        <source>Только перв&amp;ый кадр</source>
        <translation>&amp;1st frame only</translation>
    </message>
    <message>
        <source>Анимации записываются первым кадром, даже в форматы, которые хранят анимацию</source>
        <translation>Animations are written as their first frame, even into formats that hold animations</translation>
    </message>
    <message>
        <source>Писать анимацию в PNG как &amp;APNG</source>
        <translation>Write animations into PNG as &amp;APNG</translation>
    </message>
    <message>
        <source>Без этого анимация в PNG записывается первым кадром</source>
        <translation>Otherwise an animation into PNG is written as its first frame</translation>
    </message>
    <message>
        <source>как у кодировщика</source>
        <translation>as the encoder does</translation>
    </message>
    <message>
        <source>проявлять</source>
        <translation>developed from the raw data</translation>
    </message>
    <message>
        <source>встроенное превью</source>
        <translation>the camera&apos;s embedded preview</translation>
    </message>
    <message>
        <source>Камерные RAW: проявлять / встроенное превью</source>
        <translation>Camera RAW files: developed / the embedded preview</translation>
    </message>
    <message>
        <source>Ка&amp;мерные RAW:</source>
        <translation>Camera ra&amp;w files:</translation>
    </message>
    <message>
        <source>Проре&amp;живание цвета JPEG:</source>
        <translation>JPEG chroma subsampling (&amp;Y:Cb:Cr):</translation>
    </message>
    <message>
        <source> КБ</source>
        <translation> KB</translation>
    </message>
    <message>
        <source>без ограничения</source>
        <translation>no limit</translation>
    </message>
    <message>
        <source>Наибольшее качество JPEG, WebP, AVIF и JPEG XL, при котором файл не больше этого размера (1 КБ = 1000 байт)</source>
        <translation>The highest JPEG, WebP, AVIF and JPEG XL quality at which the file is no larger than this (1 KB = 1000 bytes)</translation>
    </message>
    <message>
        <source>Размер фа&amp;йла не больше:</source>
        <translation>File si&amp;ze no more than:</translation>
    </message>
    <message>
        <source>Если результат больше, писать копи&amp;ю исходного</source>
        <translation>If the result is larger, write a copy of the source (its &amp;quality kept)</translation>
    </message>
    <message>
        <source>Рядом с исходным файлом</source>
        <translation>Beside the source file</translation>
    </message>
    <message>
        <source>В подпапке рядом с исходным</source>
        <translation>In a subfolder beside the source</translation>
    </message>
    <message>
        <source>В одну папку</source>
        <translation>In one folder</translation>
    </message>
    <message>
        <source>В одну папку, сохраняя подпапки</source>
        <translation>In one folder, keeping subfolders</translation>
    </message>
    <message>
        <source>&amp;Куда сохранять:</source>
        <translation>&amp;Save to:</translation>
    </message>
    <message>
        <source>П&amp;одпапка:</source>
        <translation>Su&amp;bfolder:</translation>
    </message>
    <message>
        <source>П&amp;апка:</source>
        <translation>&amp;Folder:</translation>
    </message>
    <message>
        <source>общая папка всех файлов</source>
        <translation>the folder all the files share</translation>
    </message>
    <message>
        <source>Подпапк&amp;и от:</source>
        <translation>Subfolders fr&amp;om:</translation>
    </message>
    <message>
        <source>&amp;Шаблон имени:</source>
        <translation>Name &amp;pattern:</translation>
    </message>
    <message>
        <source>имя исходного файла</source>
        <translation>the source&apos;s name</translation>
    </message>
    <message>
        <source>Пример: %1</source>
        <translation>Example: %1</translation>
    </message>
    <message>
        <source>Неизвестная метка: %1</source>
        <translation>Unknown token: %1</translation>
    </message>
    <message>
        <source>Шаблон имени: неизвестная метка %1.</source>
        <translation>Name pattern: unknown token %1.</translation>
    </message>
    <message>
        <source>Пропускать &amp;файлы, которые уже есть</source>
        <translation>S&amp;kip files that already exist</translation>
    </message>
    <message>
        <source>Без правила размера</source>
        <translation>No size rule</translation>
    </message>
    <message>
        <source>Вписать в рамку</source>
        <translation>Fit in a box</translation>
    </message>
    <message>
        <source>Длинная сторона</source>
        <translation>Long side</translation>
    </message>
    <message>
        <source>Масштаб</source>
        <translation>Scale</translation>
    </message>
    <message>
        <source>&amp;Размер:</source>
        <translation>S&amp;ize:</translation>
    </message>
    <message>
        <source>Ра&amp;мка:</source>
        <translation>Bo&amp;x:</translation>
    </message>
    <message>
        <source>Д&amp;линная сторона:</source>
        <translation>Lo&amp;ng side:</translation>
    </message>
    <message>
        <source>Мас&amp;штаб:</source>
        <translation>Sc&amp;ale:</translation>
    </message>
    <message>
        <source>&amp;Только уменьшать</source>
        <translation>Only s&amp;hrink</translation>
    </message>
    <message>
        <source>Кадрирование</source>
        <translation>Framing</translation>
    </message>
    <message>
        <source>вписать</source>
        <translation>fit inside</translation>
    </message>
    <message>
        <source>заполнить и обрезать</source>
        <translation>fill and crop</translation>
    </message>
    <message>
        <source>вписать с полями</source>
        <translation>fit and pad</translation>
    </message>
    <message>
        <source>Что делать с рамкой, когда пропорции другие: заполнить её и обрезать лишнее или добавить поля цвета фона</source>
        <translation>What to do with the box when the proportions differ: fill it and cut the rest, or pad with the background colour</translation>
    </message>
    <message>
        <source>Пропорции, ширина</source>
        <translation>Aspect, width</translation>
    </message>
    <message>
        <source>Пропорции, высота</source>
        <translation>Aspect, height</translation>
    </message>
    <message>
        <source>В р&amp;амку:</source>
        <translation>In&amp;to the box:</translation>
    </message>
    <message>
        <source>по центру</source>
        <translation>centre</translation>
    </message>
    <message>
        <source>сверху</source>
        <translation>top</translation>
    </message>
    <message>
        <source>снизу</source>
        <translation>bottom</translation>
    </message>
    <message>
        <source>справа</source>
        <translation>right</translation>
    </message>
    <message>
        <source>слева</source>
        <translation>left</translation>
    </message>
    <message>
        <source>сверху справа</source>
        <translation>top right</translation>
    </message>
    <message>
        <source>сверху слева</source>
        <translation>top left</translation>
    </message>
    <message>
        <source>снизу справа</source>
        <translation>bottom right</translation>
    </message>
    <message>
        <source>снизу слева</source>
        <translation>bottom left</translation>
    </message>
    <message>
        <source>&amp;Привязка:</source>
        <translation>&amp;Gravity:</translation>
    </message>
    <message>
        <source>Обрезать до этих пропорций без изменения размера; 0: нет</source>
        <translation>Crop to these proportions without resizing; 0: none</translation>
    </message>
    <message>
        <source>Пропорц&amp;ии:</source>
        <translation>As&amp;pect:</translation>
    </message>
    <message>
        <source>слева направо</source>
        <translation>left to right</translation>
    </message>
    <message>
        <source>сверху вниз</source>
        <translation>top to bottom</translation>
    </message>
    <message>
        <source>&amp;Отразить:</source>
        <translation>F&amp;lip:</translation>
    </message>
    <message>
        <source>Повер&amp;нуть по часовой:</source>
        <translation>T&amp;urn clockwise:</translation>
    </message>
    <message>
        <source>Отт&amp;енки серого</source>
        <translation>Gre&amp;yscale</translation>
    </message>
    <message>
        <source>Повысить ре&amp;зкость</source>
        <translation>&amp;Sharpen</translation>
    </message>
    <message>
        <source>Лёгкая нерезкая маска последним шагом, после уменьшения</source>
        <translation>A light unsharp mask as the last step, after downscaling</translation>
    </message>
    <message>
        <source>Об&amp;зор…</source>
        <translation>Bro&amp;wse…</translation>
    </message>
    <message>
        <source>&amp;Сбросить</source>
        <translation>&amp;Reset</translation>
    </message>
    <message>
        <source>Вернуть всем дополнительным настройкам значения по умолчанию</source>
        <translation>Return every extra option to its default</translation>
    </message>
    <message>
        <source>Укажите имя подпапки.</source>
        <translation>Give the subfolder a name.</translation>
    </message>
    <message>
        <source>Укажите папку для сохранения.</source>
        <translation>Give the folder to save to.</translation>
    </message>
    <message>
        <source>Папку нужно указать полным путём, от «/».</source>
        <translation>Give the folder as a full path, from “/”.</translation>
    </message>
    <message>
        <source>Размер: введите целое число от %1 до %2.</source>
        <translation>Size: enter a whole number from %1 to %2.</translation>
    </message>
    <message>
        <source>Уведомлени&amp;я об окончании долгого запуска</source>
        <translation>&amp;Notify when a run over 10 s ends</translation>
    </message>
    <message>
        <source>Запуск дольше 10 секунд, закончившийся, пока окно не активно, сообщает итог уведомлением</source>
        <translation>A run longer than 10 seconds that ends while the window is not active tells its summary in a notification</translation>
    </message>
    <message>
        <source>Размеры</source>
        <translation>Sizes</translation>
    </message>
    <message>
        <source>Фото и цвет</source>
        <translation>Photo and colour</translation>
    </message>
    <message>
        <source>Имена и папки</source>
        <translation>Names and folders</translation>
    </message>
    <message>
        <source>Анимация</source>
        <translation>Animation</translation>
    </message>
    <message>
        <source>Рамка, ширина</source>
        <translation>Box, width</translation>
    </message>
    <message>
        <source>Рамка, высота</source>
        <translation>Box, height</translation>
    </message>
    <message>
        <source>Раздел&amp;ять страницы TIFF по файлам</source>
        <translation>Every TIFF page as a file: scan-&amp;2, scan-3…</translation>
    </message>
    <message>
        <source>Страницы многостраничного TIFF записываются файлами ИМЯ-1, ИМЯ-2…</source>
        <translation>The pages of a many-page TIFF are written as files NAME-1, NAME-2…</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Цвет #rrggbb, на который ложатся прозрачные области там, где формат не хранит прозрачность</source>
        <translation>A colour #rrggbb that transparent areas are laid onto where the format holds no transparency</translation>
    </message>
    <message>
        <source>Фон: укажите цвет в виде #rrggbb.</source>
        <translation>Background: give a colour as #rrggbb.</translation>
    </message>
    <message>
        <source>Фон для прозра&amp;чных областей:</source>
        <translation>&amp;Background for transparent areas:</translation>
    </message>
    <message>
        <source>Выбрать цвет фона</source>
        <translation>Choose the background colour</translation>
    </message>
</context>
<context>
    <name>kavlo::TPreviewPane</name>
    <message>
        <source>(Нет)</source>
        <translation>(None)</translation>
    </message>
</context>
<context>
    <name>kavlo::TTextDialog</name>
    <message>
        <source>&amp;Сохранить…</source>
        <translation>&amp;Save…</translation>
    </message>
    <message>
        <source>&amp;Открыть папку</source>
        <translation>&amp;Open folder</translation>
    </message>
    <message>
        <source>&amp;Закрыть</source>
        <translation>&amp;Close</translation>
    </message>
</context>
</TS>
